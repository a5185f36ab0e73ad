// The web listener against the simulated network on loopback: the API's answers, who may do
// what, the window's operations, bad requests, and the live updates.
#include "Bytes.h"
#include "SimOptions.h"
#include "Triggers.h"
#include "support/FreePort.h"
#include "support/SimLine.h"

#include "shell/Station.h"
#include "survey/Survey.h"
#include "web/WebOperations.h"
#include "web/WebSite.h"
#include "web/WebUsers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

namespace {
// The simulator and the station both get this factor, in init() and start(), so their clocks stay
// in proportion. Given to one side only, the station's timeouts would no longer fit the pace of
// the simulated answers.
constexpr double kTimeScale = 0.5;
// init() stores this password for admin, and accessRules() searches the log for it, so it must be
// a text that no ordinary log line contains.
const QByteArray kPassword = "correct horse";
const QString kCoordinator = QStringLiteral("100000001"); // the fault scenario's

// What came back for one request. A status of 0 means that no HTTP answer arrived, either because
// the connection failed or because send() gave up waiting. A body that isn't the expected kind of
// JSON yields an empty object or array, so a failed request shows up as a failed comparison and
// not as a crash.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QString error() const { return object().value(QStringLiteral("error")).toString(); }
};

// One browser: its own cookies, and the session's token once logged in.
struct Browser {
    // Holds the cookie jar, and with it the session's cookie. Two Browser objects are therefore
    // two separate sessions, even for the same user.
    QNetworkAccessManager manager;
    quint16 port = 0;
    // Empty until a login succeeds, then sent with each request. Nothing clears it on logout, so a
    // request made afterwards still carries the old token, and tests may overwrite it to present a
    // wrong one.
    QByteArray token;

    // The request on its way; the reply comes in the event loop.
    std::unique_ptr<QNetworkReply> start(const QByteArray& method, const QString& path,
                                         const QByteArray& body = {},
                                         const QByteArray& type = "application/json") {
        // The port is substituted first and the path last, so a percent escape inside the path
        // can't be taken for a placeholder.
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        if (!token.isEmpty()) request.setRawHeader("X-RF-Token", token);
        // The caller owns the reply and must let go of it before this Browser is destroyed: Qt
        // makes the manager the reply's parent, which would otherwise delete it a second time.
        return std::unique_ptr<QNetworkReply>(manager.sendCustomRequest(request, method, body));
    }
    // Sends a request and waits for it in a local event loop. The station under test lives in this
    // same process, so events must go on being handled during the wait; a wait that blocked them
    // would keep the server from answering.
    Answer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QByteArray& type = "application/json") {
        std::unique_ptr<QNetworkReply> reply = start(method, path, body, type);
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Gives up after 20 seconds, which leaves the status at 0 if no headers have come. The
        // loop is the timer's receiver, so a timer still pending when send() returns never fires
        // into a dead object.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll()};
    }
    Answer get(const QString& path) { return send("GET", path); }
    // Logs in and keeps the session's token for later requests; the cookie goes into the manager's
    // jar by itself. The answer is returned whatever the status, so that refusals can be checked
    // too.
    Answer login(const QByteArray& password, const QString& user = QStringLiteral("admin")) {
        const Answer answer = send(
            "POST", QStringLiteral("/api/login"),
            QJsonDocument(QJsonObject{{"user", user}, {"password", QString(password)}}).toJson());
        // A refused login leaves the earlier token in place.
        if (answer.status == 200)
            token = answer.object().value(QStringLiteral("token")).toString().toLatin1();
        return answer;
    }
    // Runs an operation by name. Without arguments the body is still the object "{}", never empty,
    // so the JSON content type is always set.
    Answer operate(const QString& name, const QJsonObject& args = {}) {
        return send("POST", QStringLiteral("/api/operations/") + name,
                    QJsonDocument(args).toJson(QJsonDocument::Compact));
    }
};

// The bytes sent as they are, answered until the server closes.
QByteArray raw(quint16 port, const QByteArray& bytes) {
    // A plain socket sends the request exactly as written, with no URL parsing or added headers in
    // between, which malformed requests need.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) return "not connected";
    socket.write(bytes);
    QByteArray got;
    // Waits at most 300 rounds of 10 ms, about 3 seconds, and ends early once the server closes.
    // qWait() runs the event loop, which lets the server in this process work on the request.
    for (int i = 0; i < 300 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        QTest::qWait(10);
        got += socket.readAll();
    }
    // Picks up bytes that arrived together with the close, after the last read in the loop.
    return got + socket.readAll();
}
} // namespace

// QtTest runs init() and cleanup() around each test and around each data row, so every case gets a
// fresh directory, simulated line and user file. The station isn't started by init(): each test
// that needs it calls start() with the access settings it wants, then talks to it through browser_
// and looks into station_ directly to compare the answers with the real state.
class TestWebApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void endpoints_data();
    void endpoints();
    void badPaths_data();
    void badPaths();
    void accessRules();
    void addressOutsideAllowList();
    void openReads();
    void failedLoginsHeld();
    void userAddedWhileRunning();
    void operationsAnswerWithOutcome();
    void surveyFromTheApi();
    void tableUploaded();
    void liveUpdates();
    void openApiListsEveryRoute();
    void slowBrowserCutOff();

private:
    // These two are helpers and not slots, so QtTest doesn't take them for tests.
    void start(bool openReads = false, const QString& allow = {});
    void ask(const char* sn);

    // Declared in the order of dependence: the later members use the earlier ones, and cleanup()
    // releases them in reverse.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SimLine> line_;
    // The station is constructed with a reference to these prompts, so they must outlive it.
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<Browser> browser_;
    // The connection to the bridge, opened by the first ask() of a test and reused by the
    // following ones.
    std::unique_ptr<QTcpSocket> client_;
};

// Prepares what the station finds when it starts: the simulated serial line and a credentials file
// with one user. Both lie in the temporary directory, so it has to be created first.
void TestWebApi::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QString error;
    std::optional<sim::Scenario> scenario = FaultScenario(&error);
    QVERIFY2(scenario, qPrintable(error));
    sim::SimSettings settings;
    settings.timeScale = kTimeScale;
    line_ = std::make_unique<SimLine>(*scenario, settings, dir_->filePath(QStringLiteral("ttyRF")));
    QVERIFY2(line_->pty.open(&error), qPrintable(error));
    // The station is later given this same directory and looks for its users there under this
    // name.
    const QString users = dir_->filePath(QStringLiteral("web-users"));
    QVERIFY2(WebUsers::addUser(users, QStringLiteral("admin"), kPassword, &error),
             qPrintable(error));
}

// Creates the station on the simulated line and starts it. The order matters: FormCreate() comes
// first, the settings and the table are then overridden, and only after that does AStart() open
// the listeners with them. With openReads set, reads need no login; allow restricts the client
// addresses, and empty leaves loopback admitted.
void TestWebApi::start(bool openReads, const QString& allow) {
    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    station_->FormCreate(dir_->path(), dir_->path());
    // Set RF_TEST_LOG in the environment to have the station's log printed while a test runs.
    if (qEnvironmentVariableIsSet("RF_TEST_LOG")) station_->log().printTo(2);
    station_->setTimeScale(kTimeScale);
    Settings& s = station_->settings();
    line_->configure(s);
    // Kept small so that requests to a silent meter time out well within the 10 seconds that ask()
    // allows for an outcome.
    s.eReplyTimeout = 1;
    s.WebPort = freePort();
    s.ModbusTcpPort = 0;
    s.WebOpenReads = openReads;
    s.AllowedClients = allow;
    s.cbNetStart = false;
    std::vector<DeviceRow> rows = FaultRouterRows();
    // The coordinator has to be row 0: operationsAnswerWithOutcome() swaps it there. With the
    // seven router rows it makes the eight rows that tableUploaded() counts.
    rows.insert(rows.begin(), {kCoordinator, {}, {}, {}, QStringLiteral("Координатор"), 0, 0});
    station_->table().setRows(rows);
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    QVERIFY(station_->web());
    browser_ = std::make_unique<Browser>();
    // Taken from the running listener, so the browser talks to the port actually in use.
    browser_->port = station_->web()->port();
}

// Releases everything in reverse order of creation. The clients go before the server they are
// connected to, the station before the prompts and the line it uses, and the directory last
// because the others keep files in it. Pointers a test never filled are simply empty.
void TestWebApi::cleanup() {
    client_.reset();
    browser_.reset();
    station_.reset();
    prompts_.reset();
    line_.reset();
    dir_.reset();
}

// One request to the router's meter through the bridge, waited for until it has an outcome.
void TestWebApi::ask(const char* sn) {
    if (!client_) {
        client_ = std::make_unique<QTcpSocket>();
        client_->connectToHost(QHostAddress::LocalHost, station_->bridge().Srv()->port());
        QVERIFY(client_->waitForConnected(3000));
    }
    // Adds up every way a request to this meter can end. A meter without statistics yet counts as
    // 0, so its first finished request moves the sum from 0 to 1.
    const auto outcomes = [this, sn] {
        for (const ModemFigures& m : station_->stats().modems())
            if (m.sn == QLatin1String(sn)) return m.replies + m.timeouts + m.undelivered;
        return quint64(0);
    };
    const quint64 before = outcomes();
    const DeviceTable& table = station_->table();
    const qint64 address = table.row(table.FindRowBySN(QLatin1String(sn))).adr.value_or(0);
    // A Modbus read of one holding register from address 0. For a meter at address 1 the bytes are
    // 01 03 00 00 00 01, followed by the checksum.
    client_->write(sim::WithModbusCrc(sim::Bytes({quint8(address), 0x03, 0, 0, 0, 1})));
    // Watches the counters and not the socket, because a silent meter may send nothing back. Since
    // each call waits for its outcome, repeated calls run strictly one after another.
    QTRY_VERIFY_WITH_TIMEOUT(outcomes() > before, 10000);
}

// Every read, and the refusals of bad requests, as a logged-in browser gets them.
void TestWebApi::endpoints_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contains");
    // Takes the body last so that most rows can leave it out, but streams the values in the order
    // of the columns above, which QtTest requires.
    const auto row = [](const char* name, const char* method, const char* path, int status,
                        const QString& contains, const QByteArray& body = {}) {
        QTest::newRow(name) << QByteArray(method) << QString::fromUtf8(path) << body << status
                            << contains;
    };
    // The last value is searched for as plain text in the answer, so JSON fragments must be
    // written as the server prints them, without spaces after colons.
    row("state", "GET", "/api/state", 200, "\"started\":true");
    row("devices", "GET", "/api/devices", 200, "\"100000001\"");
    row("meters", "GET", "/api/meters", 200, "[");
    row("unknown meter", "GET", "/api/meters/999999999", 404, "Нет счётчика 999999999");
    row("address table", "GET", "/api/address-table", 200, "\"columns\"");
    // No survey has run on a fresh station, so the map is there but has no nodes.
    row("current map", "GET", "/api/map", 200, "\"nodes\":[]");
    row("no surveys", "GET", "/api/surveys", 200, "[]");
    row("unknown survey", "GET", "/api/surveys/42", 404, "Нет сбора информации 42");
    row("survey not a number", "GET", "/api/surveys/x", 404, "Нет сбора информации x");
    row("unknown comparison", "GET", "/api/surveys/1/compare/2", 404,
        "Нет сбора информации 1 или 2");
    row("log", "GET", "/api/log?after=0&max=5", 200, "\"lines\"");
    row("log, bad numbers", "GET", "/api/log?after=abc", 400, "целые числа");
    row("events", "GET", "/api/events", 200, "\"events\"");
    row("session", "GET", "/api/session", 200, "\"user\":\"admin\"");
    row("openapi", "GET", "/api/openapi.json", 200, "\"openapi\"");
    // An unknown address under /api/ and an unknown page both give 404, but with different
    // messages, so each has its own row.
    row("unknown api", "GET", "/api/nothing", 404, "Нет такого адреса API");
    row("page", "GET", "/", 200, "<title>RF демон</title>");
    row("script", "GET", "/map.js", 200, "MapView");
    row("no such page", "GET", "/nothing.html", 404, "Нет такой страницы");
    row("method", "DELETE", "/api/state", 405, "Метод не поддерживается");
    row("unknown operation", "POST", "/api/operations/format-disk", 404, "Нет операции");
    row("malformed JSON", "POST", "/api/operations/net-start", 400, "объект JSON", "{\"auto\": ");
    // Valid JSON all the same; it is refused because the arguments must be an object.
    row("JSON not an object", "POST", "/api/operations/net-start", 400, "объект JSON", "[1]");
    // The number 1 isn't accepted in place of a JSON boolean.
    row("bad flag", "POST", "/api/operations/net-start", 400, "true или false", "{\"auto\": 1}");
    row("no serial number", "POST", "/api/operations/bridge-on", 400, "серийный номер", "{}");
    // Form encoding instead of JSON. The answer is 400 and not 401, because the body can't be read
    // as credentials at all.
    row("login body", "POST", "/api/login", 400, "Тело запроса", "user=admin");
}

void TestWebApi::endpoints() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, contains);
    start();
    // Logged in first, so that a 400, 404 or 405 comes from the request itself and isn't hidden
    // behind a 401.
    QCOMPARE(browser_->login(kPassword).status, 200);
    // The row count is taken before and after, to show that a refused request hasn't altered the
    // device table.
    const int rows = station_->table().rowCount();
    const Answer answer = browser_->send(method, path, body);
    QVERIFY2(answer.status == status, answer.body.constData());
    QVERIFY2(QString::fromUtf8(answer.body).contains(contains), answer.body.constData());
    QCOMPARE(station_->table().rowCount(), rows); // nothing changed
}

// Requests no browser sends: paths that climb get 400 before anything else is looked at, a
// body too large 413 before a byte of it is read.
void TestWebApi::badPaths_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("status");
    // Asking the server to close lets raw() return as soon as the answer is complete, without
    // sitting out its 3 seconds.
    const QByteArray end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    QTest::newRow("dots") << "GET /../etc/passwd" + end << QByteArray("400");
    QTest::newRow("encoded dots") << "GET /%2e%2e/%2e%2e/etc/passwd" + end << QByteArray("400");
    QTest::newRow("api dots") << "GET /api/surveys/..%2f..%2fstate" + end << QByteArray("400");
    QTest::newRow("encoded NUL") << "GET /index.html%00.js" + end << QByteArray("400");
    QTest::newRow("backslash") << "GET /..%5c..%5cwindows" + end << QByteArray("400");
    // Announces 100000000 bytes but sends only one. A server that waited for the rest would leave
    // raw() with no answer.
    QTest::newRow("huge body") << QByteArray("POST /api/operations/net-start HTTP/1.1\r\n"
                                             "Content-Length: 100000000\r\n\r\n{")
                               << QByteArray("413");
}

void TestWebApi::badPaths() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, status);
    // Nobody logs in here, so getting 400 and not 401 shows that the path is checked ahead of the
    // session.
    start();
    const QByteArray answer = raw(browser_->port, head);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.constData());
    if (status == "400")
        QVERIFY(QString::fromUtf8(answer).contains(QStringLiteral("Недопустимый путь")));
}

// Reads need a login; operations a login and the session's token; and nothing secret is logged.
void TestWebApi::accessRules() {
    start();
    QCOMPARE(browser_->get(QStringLiteral("/api/state")).status, 401);
    QCOMPARE(browser_->get(QStringLiteral("/api/meters")).status, 401);
    QCOMPARE(browser_->get(QStringLiteral("/")).status, 200); // the login page itself
    QCOMPARE(browser_->operate(QStringLiteral("bridge-off")).status, 401);
    const Answer wrong = browser_->login("wrong horse");
    QCOMPARE(wrong.status, 401);
    QCOMPARE(wrong.error(), QStringLiteral("Неверное имя пользователя или пароль"));
    QCOMPARE(browser_->get(QStringLiteral("/api/state")).status, 401);

    QCOMPARE(browser_->login(kPassword).status, 200);
    QCOMPARE(browser_->get(QStringLiteral("/api/state")).status, 200);
    const QByteArray token = browser_->token;
    // The cookie is still valid and only the token is wrong. That gives 403, whereas a missing
    // session gives 401.
    browser_->token = "0123";
    const Answer noToken = browser_->operate(QStringLiteral("bridge-off"));
    QCOMPARE(noToken.status, 403);
    QCOMPARE(noToken.error(), QStringLiteral("Нет ключа сеанса (заголовок X-RF-Token)"));

    Browser stranger; // the token alone, without the session's cookie
    stranger.port = browser_->port;
    stranger.token = token;
    QCOMPARE(stranger.operate(QStringLiteral("bridge-off")).status, 401);

    // The right token goes back before the logout, so the refusals after it can only come from the
    // closed session.
    browser_->token = token;
    QCOMPARE(browser_->send("POST", QStringLiteral("/api/logout")).status, 200);
    QCOMPARE(browser_->get(QStringLiteral("/api/state")).status, 401);
    QCOMPARE(browser_->operate(QStringLiteral("bridge-off")).status, 401);

    const QString log = station_->log().lines().join(u'\n');
    QVERIFY(log.contains(QStringLiteral("Неудачный вход в веб-интерфейс: пользователь admin")));
    QVERIFY(log.contains(QStringLiteral("Вход в веб-интерфейс: пользователь admin")));
    // The last entry is the prefix of an encoded Argon2 hash, so a stored hash in the log would be
    // noticed as well as a clear password or token.
    for (const QByteArray& secret :
         {kPassword, QByteArray("wrong horse"), token, QByteArray("$argon2")})
        QVERIFY2(!log.contains(QString::fromLatin1(secret)), secret.constData());
}

void TestWebApi::addressOutsideAllowList() {
    // The range doesn't contain 127.0.0.1. Reads are left open, so the 403 can only come from the
    // address and not from a missing login.
    start(true, QStringLiteral("192.0.2.0/24"));
    const QByteArray answer = raw(browser_->port, "GET /api/state HTTP/1.1\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 403 "), answer.constData());
    // raw() makes exactly one connection, hence exactly one refusal.
    QCOMPARE(station_->web()->http().refused(), quint64(1));
}

// Readers come in without a login; operations still need one.
void TestWebApi::openReads() {
    start(true);
    QCOMPARE(browser_->get(QStringLiteral("/api/state")).status, 200);
    QCOMPARE(browser_->get(QStringLiteral("/api/meters")).status, 200);
    QCOMPARE(browser_->operate(QStringLiteral("bridge-off")).status, 401);
    // The session address answers without a login too, and tells the client that reads are open.
    QVERIFY(browser_->get(QStringLiteral("/api/session")).object().value("openReads").toBool());
}

void TestWebApi::failedLoginsHeld() {
    start();
    // Each failure up to the limit still gets the ordinary 401; only the attempt after it is held.
    // The log names the address, which is what the throttle counts by, so the correct password
    // from there is refused as well.
    for (int i = 0; i < LoginThrottle::kMaxFailures; ++i)
        QCOMPARE(browser_->login("guess").status, 401);
    const Answer held = browser_->login(kPassword); // even the right one, for a while
    QCOMPARE(held.status, 429);
    QVERIFY(station_->log().lines().join(u'\n').contains(
        QStringLiteral("слишком много неудачных попыток с адреса 127.0.0.1")));
}

// A user added to the file while the service runs logs in without a restart.
void TestWebApi::userAddedWhileRunning() {
    start();
    // The attempt before the change shows that the user is unknown to the running service, so the
    // later success must come from reading the file again.
    QCOMPARE(browser_->login("new one", QStringLiteral("ops")).status, 401);
    QTest::qWait(20); // a later time on the file
    QString error;
    QVERIFY(WebUsers::addUser(dir_->filePath(QStringLiteral("web-users")), QStringLiteral("ops"),
                              "new one", &error));
    QCOMPARE(browser_->login("new one", QStringLiteral("ops")).status, 200);
}

// Each operation answers with its outcome in the window's words; one holds the line against
// another.
void TestWebApi::operationsAnswerWithOutcome() {
    start();
    QCOMPARE(browser_->login(kPassword).status, 200);
    const Answer restart = browser_->operate(QStringLiteral("restart"), {{"keep", true}});
    QVERIFY2(restart.status == 200, restart.body.constData());
    QCOMPARE(restart.object().value("text").toString(), QStringLiteral("Команда выполнена"));
    // The answer carries the log lines written during the operation, so the client sees what the
    // window would show.
    QVERIFY(restart.object().value("log").toArray().size() >= 2);
    // The coordinator's confirmation is among the overview's events.
    const QJsonArray events =
        browser_->get(QStringLiteral("/api/events")).object().value("events").toArray();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.last().toObject().value("event").toString(),
             QStringLiteral("coordinator_restart"));
    // A refusal is said as the window says it, never as a success: a coordinator row the
    // coordinator does not know as its own.
    const DeviceRow coordinator = station_->table().row(0);
    DeviceRow stranger = coordinator;
    stranger.sn = QStringLiteral("100000009");
    station_->table().setRow(0, stranger);
    const Answer refused = browser_->operate(QStringLiteral("restart"), {{"keep", true}});
    // The command reached the coordinator and failed there, which is reported as 502, apart from
    // the 4xx codes for faulty requests. The reason stands in the last log line.
    QCOMPARE(refused.status, 502);
    QCOMPARE(refused.object().value("text").toString(), QStringLiteral("Команда не выполнена"));
    QVERIFY(refused.object().value("log").toArray().last().toString().contains(
        QStringLiteral("команда не может быть принята к исполнению")));
    // The real row is put back, because the operations below need a coordinator that accepts
    // commands.
    station_->table().setRow(0, coordinator);

    // Two at once: whichever comes second finds the line taken.
    Browser second;
    second.port = browser_->port;
    QCOMPARE(second.login(kPassword).status, 200);
    // Declared after the second browser, so the replies are destroyed before the manager that is
    // their parent.
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    // start() returns without waiting, so both requests are under way together; send() would
    // finish the first before the second began.
    for (Browser* b : {browser_.get(), &second})
        replies.push_back(b->start("POST", QStringLiteral("/api/operations/read-config"), "{}"));
    QTRY_VERIFY_WITH_TIMEOUT(replies[0]->isFinished() && replies[1]->isFinished(), 30000);
    QList<int> statuses;
    QStringList texts;
    for (const auto& reply : replies) {
        statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        // A completed operation fills "text" and a refused one "error". Joining them gives
        // whichever is present.
        texts << body.value("text").toString() + body.value("error").toString();
    }
    // Either request may win, so the statuses are sorted before the comparison.
    std::sort(statuses.begin(), statuses.end());
    QVERIFY2(statuses == QList<int>({200, 409}), qPrintable(texts.join(u'|')));
    QVERIFY(texts.contains(QStringLiteral("Конфигурация прочитана")));
    QVERIFY(texts.contains(QStringLiteral("Выполняется другая операция")));
    station_->AStop();
}

void TestWebApi::surveyFromTheApi() {
    start();
    QCOMPARE(browser_->login(kPassword).status, 200);
    // The address table is read from the coordinator before the survey is started.
    const Answer table = browser_->operate(QStringLiteral("read-address-table"));
    QVERIFY2(table.status == 200, table.body.constData());
    QVERIFY(table.object().value("text").toString().startsWith(
        QStringLiteral("Таблица адресов прочитана: строк ")));
    // The survey runs on nested event loops, as it does in the program, so everything while it
    // runs is asked without waiting. Its faulty routers would keep it going for minutes: it is
    // stopped once two nodes are in.
    std::unique_ptr<QNetworkReply> started =
        browser_->start("POST", QStringLiteral("/api/operations/survey-start"), "{}");
    std::unique_ptr<QNetworkReply> busy;
    std::unique_ptr<QNetworkReply> stop;
    // Acts as soon as two nodes are recorded. The check of busy makes it run only once, though the
    // signal goes on firing. net-start is sent ahead of survey-stop because it has to find the
    // survey still running to be answered with 409.
    connect(&station_->survey(), &Survey::recordsChanged, this, [&] {
        if (busy || station_->survey().mapRecords().size() < 2) return;
        busy = browser_->start("POST", QStringLiteral("/api/operations/net-start"), "{}");
        stop = browser_->start("POST", QStringLiteral("/api/operations/survey-stop"), "{}");
    });
    // stop stays null until the signal handler has run, and busy is set before it, so testing stop
    // guards both pointers.
    QTRY_VERIFY_WITH_TIMEOUT(stop && stop->isFinished() && busy->isFinished() &&
                                 started->isFinished() && !station_->survey().running(),
                             60000);
    // 202, not 200: the request is answered when the survey has been started, long before it ends.
    QCOMPARE(started->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 202);
    QCOMPARE(QJsonDocument::fromJson(started->readAll()).object().value("text").toString(),
             QStringLiteral("Запущена процедура сбора информации"));
    QCOMPARE(busy->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409);
    QCOMPARE(QJsonDocument::fromJson(busy->readAll()).object().value("error").toString(),
             QStringLiteral("Выполняется сбор информации"));
    QCOMPARE(stop->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(QJsonDocument::fromJson(stop->readAll()).object().value("text").toString(),
             QStringLiteral("Сбор информации остановлен"));
    // A stopped survey is kept with the nodes it had collected, and is listed like a finished one.
    const QJsonArray surveys = browser_->get(QStringLiteral("/api/surveys")).array();
    QCOMPARE(surveys.size(), 1);
    const qint64 id = surveys.first().toObject().value("id").toInteger();
    const QJsonObject survey = browser_->get(QStringLiteral("/api/surveys/%1").arg(id)).object();
    QVERIFY(survey.value("map").toObject().value("nodes").toArray().size() > 1);
    // Both places get the same number, so the survey is compared with itself; one stored survey is
    // enough to exercise the address.
    QCOMPARE(browser_->get(QStringLiteral("/api/surveys/%1/compare/%1").arg(id)).status, 200);
    QVERIFY(browser_->get(QStringLiteral("/api/map"))
                .object()
                .value("map")
                .toObject()
                .value("nodes")
                .toArray()
                .size() > 1);
    // With nothing running any more, stopping is refused as a conflict.
    QCOMPARE(browser_->operate(QStringLiteral("survey-stop")).status, 409);
}

void TestWebApi::tableUploaded() {
    start();
    QCOMPARE(browser_->login(kPassword).status, 200);
    // A header and two rows, the coordinator and one meter at address 1. The same bytes are sent
    // under two names, so only the extension decides between refusal and success.
    const QByteArray csv = "SN;MAC;Адрес;Псевдоним;Тип\n100000000;;;;Координатор\n200000001;;1;;\n";
    const Answer badName =
        browser_->send("POST", QStringLiteral("/api/operations/load-table?name=t.txt"), csv,
                       "application/octet-stream");
    QCOMPARE(badName.status, 400);
    // Still the seven routers and the coordinator from start().
    QCOMPARE(station_->table().rowCount(), 8);
    const Answer loaded =
        browser_->send("POST", QStringLiteral("/api/operations/load-table?name=t.csv"), csv,
                       "application/octet-stream");
    QVERIFY2(loaded.status == 200, loaded.body.constData());
    QCOMPARE(station_->table().rowCount(), 2);
    // The settings now point to the uploaded copy under its own name, not to the name the client
    // gave.
    QVERIFY(station_->settings().stablepath.endsWith(QStringLiteral("web-table.csv")));
    const Answer broken =
        browser_->send("POST", QStringLiteral("/api/operations/load-table?name=t.xlsx"),
                       "not a workbook", "application/octet-stream");
    // An accepted extension with unreadable content gives 422, as distinct from the 400 for an
    // unsupported name.
    QCOMPARE(broken.status, 422);
    QCOMPARE(station_->table().rowCount(), 2); // the table loaded before stays
}

// A browser following the live updates sees a bridged request's lines and a meter that stops
// answering, as they happen.
void TestWebApi::liveUpdates() {
    // The socket below has no session, so reads must be open for it to be let in.
    start(true);
    QWebSocket socket;
    QList<QJsonObject> items;
    connect(&socket, &QWebSocket::textMessageReceived, this, [&items](const QString& text) {
        // One message is an array that may hold several items, each with its own "kind", so they
        // are collected one by one.
        for (const QJsonValue& item : QJsonDocument::fromJson(text.toUtf8()).array())
            items << item.toObject();
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(browser_->port)));
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    // The client's side can be connected before the server has counted it. Waiting for the count
    // makes sure that nothing sent by the steps below is missed.
    QTRY_COMPARE(station_->web()->live().clients(), 1);
    // Searches everything received so far, so it doesn't matter in which order items come or
    // whether one arrived before the test began to wait for it.
    const auto seen = [&items](const QString& kind,
                               const std::function<bool(const QJsonObject&)>& match) {
        return std::any_of(items.begin(), items.end(), [&](const QJsonObject& item) {
            return item.value("kind").toString() == kind && match(item);
        });
    };
    ask(sim::triggers::kHealthy);
    QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("log"),
                                  [](const QJsonObject& item) {
                                      // The healthy meter's reply begins with address 1, function
                                      // 3 and a length of 2 bytes, which is the one register that
                                      // ask() reads.
                                      return item.value("text").toString().startsWith(
                                          QStringLiteral("to TCP: 01 03 02"));
                                  }),
                             1000);
    QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("state"), [](const QJsonObject&) { return true; }),
                             3000);
    // Several unanswered requests in a row, because the meter is to be reported as not answering,
    // not merely as having missed one request.
    for (int i = 0; i < 5; ++i)
        ask(sim::triggers::kSilent);
    QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("meters"),
                                  [](const QJsonObject& item) {
                                      for (const QJsonValue& meter : item.value("meters").toArray())
                                          if (meter.toObject().value("sn").toString() ==
                                                  QLatin1String(sim::triggers::kSilent) &&
                                              meter.toObject().value("stateText").toString() ==
                                                  QStringLiteral("не отвечает"))
                                              return true;
                                      return false;
                                  }),
                             10000);
}

// A browser that stops reading is cut off once its backlog passes the bound; the log goes on.
void TestWebApi::slowBrowserCutOff() {
    start(true);
    QTcpSocket slow;
    slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    // Without a limit Qt would go on draining the socket while events run. With it, reading stops
    // at 4096 unread bytes, and since the test never reads, the rest piles up on the server's
    // side.
    slow.setReadBufferSize(4096);
    slow.connectToHost(QHostAddress::LocalHost, browser_->port);
    QVERIFY(slow.waitForConnected(3000));
    // The WebSocket handshake is written by hand, because QWebSocket would read the incoming
    // messages by itself.
    slow.write("GET /api/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n");
    QTRY_COMPARE(station_->web()->live().clients(), 1);
    const QString filler(200, u'x');
    QElapsedTimer clock;
    clock.start();
    // Each round logs 500 lines of 200 characters, about 100000 characters, then lets the event
    // loop run so that the server can try to send them. The 30 seconds only bound a run in which
    // no cut-off happens.
    while (station_->web()->live().cutOff() == 0 && clock.elapsed() < 30000) {
        for (int i = 0; i < 500; ++i)
            station_->LogPrint(filler);
        QTest::qWait(20);
    }
    QCOMPARE(station_->web()->live().cutOff(), quint64(1));
    // The client may leave the count a little after the cut-off is recorded, so this is waited
    // for.
    QTRY_COMPARE(station_->web()->live().clients(), 0);
    QCOMPARE(browser_->get(QStringLiteral("/api/session")).status, 200); // the server goes on
}

// The OpenAPI file served describes the routes the server has, each with what clients need.
void TestWebApi::openApiListsEveryRoute() {
    // Read from the resources built into the program, so no server is started for this test.
    QFile file(QStringLiteral(":/web/openapi.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonObject description = QJsonDocument::fromJson(file.readAll(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(description.value("openapi").toString().startsWith(QStringLiteral("3.")));
    QVERIFY(!description.value("info").toObject().value("title").toString().isEmpty());
    QVERIFY(!description.value("info").toObject().value("version").toString().isEmpty());
    const QJsonObject paths = description.value("paths").toObject();
    const QJsonObject schemas =
        description.value("components").toObject().value("schemas").toObject();
    const QJsonObject schemes =
        description.value("components").toObject().value("securitySchemes").toObject();
    // Every "{name}" stands where a route has "{}".
    const auto pattern = [](QString path) {
        static const QRegularExpression name(QStringLiteral("\\{[^}]+\\}"));
        return path.replace(name, QStringLiteral("{}"));
    };
    QSet<QString> described;
    QSet<QString> ids;
    for (auto p = paths.begin(); p != paths.end(); ++p) {
        const QJsonObject item = p.value().toObject();
        // Every member of a path entry is taken for an HTTP method. Parameters or a summary placed
        // at path level would be counted as a route and fail the comparison below.
        for (auto m = item.begin(); m != item.end(); ++m) {
            const QString where = m.key().toUpper() + u' ' + pattern(p.key());
            described << where;
            const QJsonObject op = m.value().toObject();
            QVERIFY2(!op.value("responses").toObject().isEmpty(), qPrintable(where));
            // Each operation needs an identifier, and no two may share one.
            const QString id = op.value("operationId").toString();
            QVERIFY2(!id.isEmpty() && !ids.contains(id), qPrintable(where));
            ids << id;
            // Each requirement is an object whose keys name security schemes, and every one of
            // them must be defined. An operation without requirements passes.
            for (const QJsonValue& need : op.value("security").toArray())
                for (const QString& scheme : need.toObject().keys())
                    QVERIFY2(schemes.contains(scheme), qPrintable(scheme));
            for (const QJsonValue& parameter : op.value("parameters").toArray())
                if (parameter.toObject().value("in").toString() == u"path")
                    QVERIFY2(p.key().contains(u'{' + parameter.toObject().value("name").toString() +
                                              u'}'),
                             qPrintable(where));
        }
    }
    QSet<QString> routes;
    for (const WebSite::Route& route : WebSite::Routes())
        routes << QLatin1String(route.method) + u' ' + QLatin1String(route.path);
    // Equal sets mean that a route missing from the description fails, and so does a described
    // route the server lacks. Order plays no part.
    QCOMPARE(described, routes);
    // Every reference resolves.
    const QString text = QString::fromUtf8(QJsonDocument(description).toJson());
    static const QRegularExpression ref(QStringLiteral("\"#/components/schemas/([A-Za-z]+)\""));
    for (auto match = ref.globalMatch(text); match.hasNext();) {
        const QString name = match.next().captured(1);
        QVERIFY2(schemas.contains(name), qPrintable(name));
    }
    // And the operations it lists are the server's.
    QStringList listed;
    // The names are expected in the "enum" of the operation's first parameter. If a step of this
    // chain is missing, the list is simply empty and the comparison below fails.
    for (const QJsonValue& name : paths.value("/api/operations/{name}")
                                      .toObject()
                                      .value("post")
                                      .toObject()
                                      .value("parameters")
                                      .toArray()
                                      .first()
                                      .toObject()
                                      .value("schema")
                                      .toObject()
                                      .value("enum")
                                      .toArray())
        listed << name.toString();
    QStringList operations;
    for (const WebOperation& op : WebOperations())
        operations << QLatin1String(op.name);
    // These are lists and not sets, so the description must give the operations in the server's
    // order too.
    QCOMPARE(listed, operations);
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestWebApi)
#include "tst_webapi.moc"
