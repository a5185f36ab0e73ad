/*
 * Builds the fixed list that turns an indicator value into an image and a text. Lookups scan it
 * from the front, so the order of the items decides which one wins when a value is listed twice.
 */
#include "devices/IndicatorItems.h"

#include <QStringList>

namespace {
using enum IndicatorImage;

std::vector<IndicatorItem> buildItems() {
    const QString notInTable = QStringLiteral("указанный роутер отсутствует в таблице адресов");
    const QStringList outcomes{QStringLiteral("синхронный признак успешного выполнения"),
                               QStringLiteral("асинхронный признак успешного выполнения"),
                               QStringLiteral("синхронный признак неуспешного выполнения"),
                               QStringLiteral("асинхронный признак неуспешного выполнения")};
    std::vector<IndicatorItem> items{{0, BridgeOn, {}},
                                     {1, BridgeOff, {}},
                                     {2, BridgeOn, QStringLiteral("режим моста включен")},
                                     {3, BridgeOff, QStringLiteral("режим моста выключен")},
                                     {4, BridgeOn, {}},
                                     {5, BridgeOn, {}}};
    // Each operation: the command sent (no text), the four outcomes, then its own refusals.
    const auto operation = [&](int first, IndicatorImage image, const QStringList& refusals) {
        items.push_back({first, image, {}});
        // Values run on from first: operation(15, ...) gives 15 without text, 16 to 19 for the
        // outcomes, then 20 and 21 for its two refusals, so the next operation starts at 22. One
        // more refusal would collide with that start.
        int value = first + 1;
        for (const QString& text : outcomes + refusals)
            items.push_back({value++, image, text});
    };
    operation(6, Configuration,
              {QStringLiteral("количество текущих соединений достигло максимально допустимого "
                              "предела"),
               QStringLiteral("буфер указанного соединения полностью заполнен"), notInTable,
               QStringLiteral("конфигурация роутера не определена")});
    operation(15, Neighbourhood,
              {QStringLiteral("процедура сбора информации уже запущена"), notInTable});
    operation(22, Exclusion, {QStringLiteral("процедура исключения уже запущена"), notInTable});
    operation(29, Search, {QStringLiteral("процедура поиска роутера уже запущена")});
    // The value 6 is already taken by the first Configuration item, so IndicatorItemOf(6) returns
    // that one; this item is reached only by walking the list.
    items.push_back({kIndicatorEdited, Own, {}});
    return items;
}
} // namespace

const std::vector<IndicatorItem>& IndicatorItems() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<IndicatorItem> items = buildItems();
    return items;
}

IndicatorItem IndicatorItemOf(int value) {
    for (const IndicatorItem& item : IndicatorItems())
        if (item.value == value) return item;
    // The unlisted value itself is kept in the result.
    return {value, IndicatorImage::None, {}};
}
