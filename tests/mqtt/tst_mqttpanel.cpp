// The settings panel's group "Публикация в MQTT": its fields edit the settings, and only while
// the link is stopped.
#include "base/Settings.h"
#include "shell/gui/SettingsPanel.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QTest>

// Each test builds a SettingsPanel over its own local Settings and finds widgets by object name,
// so renaming a widget fails the lookup. The data-driven test follows text from the settings into
// a field and back; the other switches the whole group through updateEnabled.
class TestMqttPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldsEditSettings_data();
    void fieldsEditSettings();
    void lockedWhileStarted();
};

void TestMqttPanel::fieldsEditSettings_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("member");
    QTest::newRow("url") << "MqttUrl" << 0;
    QTest::newRow("site") << "MqttSite" << 1;
    QTest::newRow("prefix") << "MqttPrefix" << 2;
    QTest::newRow("credentials") << "MqttCredentialsFile" << 3;
    QTest::newRow("ca") << "MqttCaFile" << 4;
}

void TestMqttPanel::fieldsEditSettings() {
    QFETCH(QString, field);
    QFETCH(int, member);
    Settings settings;
    // The order must match the "member" column: row "prefix" carries 2, which picks
    // &settings.MqttPrefix.
    const std::array<QString*, 5> members{&settings.MqttUrl, &settings.MqttSite,
                                          &settings.MqttPrefix, &settings.MqttCredentialsFile,
                                          &settings.MqttCaFile};
    *members[size_t(member)] = QStringLiteral("before");
    // Built after "before" is stored, because the field is checked with no refresh call in
    // between.
    SettingsPanel panel(settings);
    auto* edit = panel.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("before"));
    edit->clear();
    // No Enter or focus change follows, so the setting must be updated by the typing itself.
    QTest::keyClicks(edit, QStringLiteral("mqtt://10.0.0.1"));
    QCOMPARE(*members[size_t(member)], QStringLiteral("mqtt://10.0.0.1"));
}

void TestMqttPanel::lockedWhileStarted() {
    Settings settings;
    SettingsPanel panel(settings);
    auto* group = panel.findChild<QGroupBox*>(QStringLiteral("gbMqtt"));
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral("Публикация в MQTT"));
    // The popup opens under its toolbar button on a 768-pixel-high screen.
    QVERIFY2(panel.sizeHint().height() <= 680,
             qPrintable(QString::number(panel.sizeHint().height())));
    // The second argument stays true in both calls, so the first alone decides the lock.
    panel.updateEnabled(true, true);
    QVERIFY(!group->isEnabled());
    panel.updateEnabled(false, true);
    QVERIFY(group->isEnabled());
}

QTEST_MAIN(TestMqttPanel)
#include "tst_mqttpanel.moc"
