#pragma once

#include "GeneratedNetwork.h"
#include "ModemNetwork.h"
#include "PtyTransport.h"
#include "SimOptions.h"

#include "devices/DeviceTexts.h"
#include "shell/Station.h"
#include "survey/Survey.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

// A station on a real pseudo-terminal to a simulated network in the same process; both run on
// the test's event loop. Waits are shrunk (the station's time scale) and the network answers
// fast, so a survey takes well under a second.
struct SurveyFixture {
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    QStringList messages;
    std::unique_ptr<sim::ModemNetwork> network;
    std::unique_ptr<sim::PtyTransport> pty;
    std::unique_ptr<Station> station;
    std::unique_ptr<Survey> survey;

    static constexpr double kStationScale = 0.2;
    QString historyPath; // another history file than the fixture's own, set before start()

    static sim::Scenario defaultScenario() {
        QString error;
        auto s = sim::LoadScenario(sim::DefaultScenarioPath(), &error);
        if (!s) qFatal("default scenario: %s", qPrintable(error));
        return *s;
    }

    // Starts the network and the station's link; the device table holds the coordinator row
    // and every router.
    bool start(sim::Scenario scenario, double networkScale = 0.005) {
        sim::SimSettings settings;
        settings.timeScale = networkScale;
        std::vector<DeviceRow> rows{
            {scenario.coordinator.sn, {}, {}, {}, device_texts::kCoordinator, 0, 0}};
        for (qsizetype i = 0; i < scenario.routers.size(); ++i)
            rows.push_back({scenario.routers[i].sn, {}, i + 1, {}, {}, 0, 0});
        network = std::make_unique<sim::ModemNetwork>(std::move(scenario), settings);
        pty = std::make_unique<sim::PtyTransport>(dir.filePath(QStringLiteral("ttySIM")));
        QString error;
        if (!pty->open(&error)) return false;
        QObject::connect(pty.get(), &sim::Transport::received, network.get(),
                         [this](const QByteArray& b) { network->receive(b); });
        QObject::connect(network.get(), &sim::ModemNetwork::output, pty.get(),
                         &sim::Transport::write);
        prompts.messages = &messages;
        station = std::make_unique<Station>(prompts);
        Settings& s = station->settings();
        s.dBCComN = dir.filePath(QStringLiteral("ttySIM"));
        s.dBCTCP = 0; // any free port
        s.cbNetStart = false;
        station->setTimeScale(kStationScale);
        station->table().setRows(std::move(rows));
        station->history().setPath(historyPath.isEmpty() ? historyFile() : historyPath);
        survey = std::make_unique<Survey>(*station);
        station->AStart();
        return station->fields().b_start;
    }

    QString outFile() const { return dir.filePath(QStringLiteral("survey.txt")); }
    // The survey history in the fixture's folder, as a settings folder would hold it.
    QString historyFile() const { return dir.filePath(QStringLiteral("surveys.db")); }

    // Log lines without their time stamps.
    QStringList lines() const {
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d "));
        QStringList out;
        for (QString line : station->log().lines())
            out << line.remove(stamp);
        return out;
    }
    QStringList linesStartingWith(const QString& head) const {
        QStringList out;
        for (const QString& line : lines())
            if (line.startsWith(head)) out << line;
        return out;
    }
    // The lines from "Статистика:" on.
    QStringList statistics() const {
        const QStringList all = lines();
        const qsizetype at = all.lastIndexOf(QStringLiteral("Статистика:"));
        return at < 0 ? QStringList() : all.mid(at);
    }
};

// One survey of `scenario`, with the table read, stored in the history file `history`; its id.
inline std::optional<qint64> SurveyInto(const QString& history, sim::Scenario scenario,
                                        double networkScale = 0.005) {
    SurveyFixture fx;
    fx.historyPath = history;
    if (!fx.start(std::move(scenario), networkScale)) return std::nullopt;
    fx.prompts.yes = true;
    fx.survey->bAllNetInfoReqClick();
    return fx.survey->lastStoredId();
}

// The address table as a read would leave it: rows 1.. with these serial numbers.
inline void fillAddressTable(Station& station, const QStringList& sns) {
    InfoTable& table = station.models().infoTable;
    table.setRecordCount(int(sns.size()));
    for (int i = 0; i < sns.size(); ++i) {
        InfoRecord r;
        r.num = i + 1;
        r.sn = sns[i];
        r.filled = true;
        table.setRecord(i, r);
    }
}
