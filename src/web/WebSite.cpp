/*
 * Serves the browser interface of a Station: static pages from resources, a JSON API, metrics and
 * a live message channel. A request under /api/ is matched against the route table, its session
 * and access are checked, and a handler either returns the response or returns nullopt and answers
 * later by connection number. Logins do that because passwords are verified on a thread pool,
 * operations because they run from the event loop. Station signals and a periodic scan feed the
 * live clients. Apart from the password check, the work here belongs to the object's own thread.
 */
#include "web/WebSite.h"

#include "mqtt/MqttPayloads.h"
#include "shell/Station.h"
#include "survey/Survey.h"
#include "web/WebJson.h"
#include "web/WebOperations.h"
#include "web/WebRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace {
const QByteArray kCookie = "rfd_session";
const QByteArray kTokenHeader = "x-rf-token";

// Every JSON answer made through here is marked no-store, since it may hold a session token or
// figures that change by the second.
HttpResponse jsonText(int status, QByteArray text) {
    return {status,
            "application/json; charset=utf-8",
            std::move(text),
            {{"Cache-Control", "no-store"}}};
}

HttpResponse json(int status, const QJsonDocument& document) {
    return jsonText(status, document.toJson(QJsonDocument::Compact));
}

HttpResponse json(int status, const QJsonObject& object) {
    return json(status, QJsonDocument(object));
}

HttpResponse json(int status, const QJsonArray& array) {
    return json(status, QJsonDocument(array));
}

HttpResponse failure(int status, const QString& text) {
    return json(status, QJsonObject{{"error", text}});
}

// Gives nullopt for empty text, for text with anything but a number in it, and for values beyond
// 64 bits, so callers can tell "0" from nonsense.
std::optional<qint64> number(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QByteArray contentTypeOf(const QString& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"svg", "image/svg+xml"},
    };
    // suffix() takes what follows the last dot, so "app.min.js" is typed as "js". The comparison
    // is case-sensitive.
    const QString suffix = QFileInfo(name).suffix();
    for (const auto& [ext, type] : kTypes)
        if (suffix == QLatin1String(ext)) return type;
    return "application/octet-stream";
}

// The route of that path, with the parts its "{}" stand for; 405 when only the method differs.
const WebSite::Route* match(const QStringList& path, const QByteArray& method, QStringList& params,
                            bool& otherMethod) {
    for (const WebSite::Route& route : WebSite::Routes()) {
        const QStringList pattern = QString::fromLatin1(route.path).split(u'/', Qt::SkipEmptyParts);
        if (pattern.size() != path.size()) continue;
        QStringList found;
        bool same = true;
        for (qsizetype i = 0; i < pattern.size() && same; ++i) {
            // A "{}" takes whatever segment stands there: "/api/surveys/7/compare/9" matches with
            // found = [7, 9]. Other segments must be equal.
            if (pattern[i] == u"{}")
                found << path[i];
            else
                same = pattern[i] == path[i];
        }
        if (!same) continue;
        // HEAD is accepted wherever a route takes GET.
        const bool get = method == "GET" || method == "HEAD";
        if (method != route.method && !(get && QByteArrayView(route.method) == "GET")) {
            // The search goes on, as a later row may have the same path with the right method. The
            // flag matters only if none does.
            otherMethod = true;
            continue;
        }
        params = found;
        return &route;
    }
    return nullptr;
}
} // namespace

// The number of "{}" in a path is the number of params its handler may index without checking, so
// change the two together. The table is static because match() hands out pointers into it.
std::span<const WebSite::Route> WebSite::Routes() {
    static const Route kRoutes[] = {
        {"GET", "/api/state", Access::Read, &WebSite::getState},
        {"GET", "/api/devices", Access::Read, &WebSite::getDevices},
        {"GET", "/api/meters", Access::Read, &WebSite::getMeters},
        {"GET", "/api/meters/{}", Access::Read, &WebSite::getMeter},
        {"GET", "/api/address-table", Access::Read, &WebSite::getAddressTable},
        {"GET", "/api/map", Access::Read, &WebSite::getMap},
        {"GET", "/api/surveys", Access::Read, &WebSite::getSurveys},
        {"GET", "/api/surveys/{}", Access::Read, &WebSite::getSurvey},
        {"GET", "/api/surveys/{}/compare/{}", Access::Read, &WebSite::getComparison},
        {"GET", "/api/log", Access::Read, &WebSite::getLog},
        {"GET", "/api/events", Access::Read, &WebSite::getEvents},
        {"GET", "/api/session", Access::Open, &WebSite::getSession},
        {"GET", "/api/openapi.json", Access::Open, &WebSite::getOpenApi},
        {"POST", "/api/login", Access::Open, &WebSite::postLogin},
        {"POST", "/api/logout", Access::Open, &WebSite::postLogout},
        {"POST", "/api/operations/{}", Access::Operate, &WebSite::postOperation},
    };
    return kRoutes;
}

WebSite::WebSite(Station& station, WebOptions options, QObject* parent)
    : QObject(parent), station_(station), options_(std::move(options)) {
    http_.setAdmits(options_.admits);
    http_.setMaxConnections(options_.maxConnections);
    http_.setIdleTimeout(options_.idleMs);
    http_.setMaxBodyBytes(kMaxBodyBytes);
    http_.setBodyLimit([this](const HttpRequest& request) {
        // Only a logged-in user with the session's token may send a table file.
        if (request.method != "POST" || !request.path().startsWith("/api/operations/load-table"))
            return 0;
        // The session must be tested as well as the token: with no session the token stays empty
        // and would equal the empty value of a missing header.
        QByteArray token;
        const bool user = !sessionUser(request, &token).isEmpty();
        return user && SameSecret(token, request.header(kTokenHeader).value_or(QByteArray()))
                   ? kMaxTableBytes
                   : 0;
    });
    http_.route("/metrics", [this](const HttpRequest&) {
        return HttpResponse{200, "text/plain; version=0.0.4; charset=utf-8",
                            station_.metricsBody()};
    });
    http_.setFallback([this](const HttpRequest& request) { return serve(request); });
    http_.setUpgrade([this](const HttpRequest& request, std::unique_ptr<QTcpSocket>& socket) {
        return upgrade(request, socket);
    });
    // At most two password checks run at once; further logins wait in the pool's queue.
    hashing_.setMaxThreadCount(2);

    const QStringList& kept = station_.log().lines();
    // Starts the tail with the newest lines already logged. With fewer than kDefaultKeep lines the
    // difference is negative, and max() makes the loop start at 0.
    for (qsizetype i = std::max<qsizetype>(0, kept.size() - LogTail::kDefaultKeep); i < kept.size();
         ++i)
        tail_.add(kept[i]);
    connect(&station_.log(), &EventLog::lineAdded, this, [this](const QString& line) {
        // Lines are kept even when nobody is connected, because getLog reads them from tail_. The
        // live message carries the same number that tail_ gave the line.
        const qint64 n = tail_.add(line);
        if (live_.hasClients()) live_.post({{"kind", "log"}, {"n", n}, {"text", line}});
    });
    connect(&station_, &Station::messageApplied, this, [this](TState kind, const Message& msg) {
        const auto payload =
            EventPayload(QString(), kind, msg, QDateTime::currentMSecsSinceEpoch());
        // Messages that yield no payload are neither kept nor sent.
        if (!payload) return;
        const QJsonObject event = QJsonDocument::fromJson(*payload).object();
        events_.push_back(event);
        // The oldest event gives way, so getEvents has at most kKeptEvents to return.
        if (events_.size() > kKeptEvents) events_.pop_front();
        if (live_.hasClients()) live_.post({{"kind", "event"}, {"event", event}});
    });
    Survey& survey = station_.survey();
    connect(&survey, &Survey::progressChanged, this, [this](const SurveyProgress& progress) {
        live_.post(
            {{"kind", "survey"}, {"running", true}, {"progress", SurveyProgressJson(progress)}});
    });
    connect(&survey, &Survey::runningChanged, this, [this](bool running) {
        live_.post({{"kind", "survey"}, {"running", running}});
    });
    // Only a notice that the map changed; the map itself is not in the message and is built when
    // getMap is called.
    connect(&survey, &Survey::recordsChanged, this, [this] { live_.post({{"kind", "map"}}); });
    // The whole cache goes, because a removed survey may also be half of any stored comparison.
    connect(&station_.history(), &SurveyHistory::surveyRemoved, this, [this] { stored_.clear(); });
    connect(&scan_, &QTimer::timeout, this, &WebSite::scan);
    scan_.start(kScanMs);
}

// Pool tasks use users_ through this, so they must end before the members are destroyed. Results
// they have queued to this object are discarded with it.
WebSite::~WebSite() {
    hashing_.waitForDone();
}

void WebSite::loadUsers() {
    if (options_.usersFile.isEmpty()) return;
    const QDateTime changed = QFileInfo(options_.usersFile).lastModified();
    // An unchanged modification time skips the reading. A missing file has an invalid time, which
    // never counts as unchanged, so loading is tried again on each call.
    if (changed == usersRead_ && changed.isValid()) return;
    usersRead_ = changed;
    users_.load(options_.usersFile);
    for (const QString& line : users_.errors())
        station_.LogPrint(QStringLiteral(" ") + line);
}

// TLS is set up before the port is opened, so a bad certificate or key leaves the server not
// listening. On false the reason is in error, if the caller passed one.
bool WebSite::listen(QString* error) {
    loadUsers();
    if (!options_.certificate.isEmpty() || !options_.key.isEmpty()) {
        // One of the two without the other is an error, rather than a silent fall back to plain
        // HTTP.
        if (options_.certificate.isEmpty() || options_.key.isEmpty()) {
            if (error)
                *error = QStringLiteral("Для HTTPS нужны и сертификат, и ключ (WebCertificate, "
                                        "WebKey)");
            return false;
        }
        if (!http_.setTls(options_.certificate, options_.key, error)) return false;
    }
    if (!http_.listen(options_.bind, options_.port)) {
        if (error) *error = http_.error();
        return false;
    }
    return true;
}

QString WebSite::address() const {
    const QString host =
        options_.bind == QHostAddress::AnyIPv4 || options_.bind == QHostAddress::Any
            ? QStringLiteral("127.0.0.1")
            : options_.bind.toString();
    return QStringLiteral("%1://%2:%3/")
        .arg(http_.tls() ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(http_.port());
}

// Returns an empty string when there is no live session, and then leaves token untouched. The
// lookup goes through find(), so asking also restarts the session's idle time.
QString WebSite::sessionUser(const HttpRequest& request, QByteArray* token) {
    const QByteArray id = CookieValue(request, kCookie);
    if (id.isEmpty()) return {};
    const WebSessions::Session* session = sessions_.find(id);
    if (!session) return {};
    if (token) *token = session->token;
    return session->user;
}

// API paths go first because api() decides on methods by route; everything else is a page and can
// only be read.
WebSite::Answer WebSite::serve(const HttpRequest& request) {
    if (request.path().startsWith("/api/")) return api(request);
    if (request.method != "GET" && request.method != "HEAD")
        return failure(405, "Метод не поддерживается");
    return asset(request);
}

HttpResponse WebSite::asset(const HttpRequest& request) const {
    const std::optional<QStringList> path = PathSegments(request.path());
    if (!path) return failure(400, QStringLiteral("Недопустимый путь"));
    const QString name = path->isEmpty() ? QStringLiteral("index.html") : path->join(u'/');
    // PathSegments has already refused ".." and hidden slashes, so the joined name stays below the
    // :/web/ resource prefix. The bare "/" becomes index.html.
    QFile file(QStringLiteral(":/web/") + name);
    if (name.startsWith(u'.') || !file.open(QIODevice::ReadOnly))
        return failure(404, QStringLiteral("Нет такой страницы"));
    // no-cache lets a browser keep the page but makes it ask again before using it. The content
    // policy limits pages to their own origin, plus data: images, and forbids framing them; inline
    // scripts and styles will therefore not run.
    return {200,
            contentTypeOf(name),
            file.readAll(),
            {{"Cache-Control", "no-cache"},
             {"X-Content-Type-Options", "nosniff"},
             {"Content-Security-Policy",
              "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
              "frame-ancestors 'none'"},
             {"Referrer-Policy", "no-referrer"}}};
}

// The order decides which error is seen: a malformed path gives 400, an unknown one 404, a wrong
// method 405, and only then are the session (401) and the token (403) looked at.
WebSite::Answer WebSite::api(const HttpRequest& request) {
    const std::optional<QStringList> path = PathSegments(request.path());
    if (!path) return failure(400, QStringLiteral("Недопустимый путь"));
    QStringList params;
    bool otherMethod = false;
    const Route* route = match(*path, request.method, params, otherMethod);
    if (!route)
        return otherMethod ? failure(405, QStringLiteral("Метод не поддерживается"))
                           : failure(404, QStringLiteral("Нет такого адреса API"));
    QByteArray token;
    // Looked up for open routes too, so a request to any known route keeps the session alive and
    // the handler learns the user.
    const QString user = sessionUser(request, &token);
    if (route->access == Access::Read && user.isEmpty() && !options_.openReads)
        return failure(401, QStringLiteral("Требуется вход"));
    // openReads has no say here: operations need a login even when reading does not.
    if (route->access == Access::Operate) {
        if (user.isEmpty()) return failure(401, QStringLiteral("Требуется вход"));
        // A browser attaches the cookie by itself, even to a request another page caused. The
        // header proves that the sender was also given the token.
        if (!SameSecret(token, request.header(kTokenHeader).value_or(QByteArray())))
            return failure(403, QStringLiteral("Нет ключа сеанса (заголовок X-RF-Token)"));
    }
    return (this->*route->handler)({request, params, user});
}

// Does its own access check, as upgrades do not pass through api(). On refusal the socket stays
// with the caller; on success live_ owns it and the caller's pointer is empty.
HttpResponse WebSite::upgrade(const HttpRequest& request, std::unique_ptr<QTcpSocket>& socket) {
    if (request.path() != "/api/live") return failure(404, QStringLiteral("Нет такого адреса API"));
    if (!options_.openReads && sessionUser(request).isEmpty())
        return failure(401, QStringLiteral("Требуется вход"));
    live_.take(std::move(socket));
    return {};
}

// Finds by polling what has changed since the last pass and sends only that. The remembered values
// are the baseline, and they are shared by all live clients.
void WebSite::scan() {
    if (!live_.hasClients()) {
        // With nobody listening the baseline is dropped, so the first pass after a client connects
        // sends the full state again.
        meterStates_.clear();
        lastState_ = {};
        return;
    }
    const QJsonObject state = StateJson(station_);
    if (state != lastState_) live_.post({{"kind", "state"}, {"state", state}});
    lastState_ = state;
    const HealthSettings& health = station_.stats().settings;
    // With no baseline every meter would look changed, so this pass only records their states. A
    // meter that first appears later is sent as a change.
    const bool first = meterStates_.isEmpty();
    QJsonArray changed;
    for (const ModemFigures& meter : station_.stats().modems()) {
        const int now = int(meter.state(health));
        auto known = meterStates_.find(meter.sn);
        // Only a change of health state counts. If one meter of 500 goes from state 0 to state 2,
        // the message holds that meter alone; new figures within the same state send nothing.
        if (known != meterStates_.end() && *known == now) continue;
        meterStates_.insert(meter.sn, now);
        if (!first) changed.append(MeterJson(meter, health, station_));
    }
    if (!changed.isEmpty()) live_.post({{"kind", "meters"}, {"meters", changed}});
}

WebSite::Answer WebSite::getState(const Call&) {
    return json(200, StateJson(station_));
}

WebSite::Answer WebSite::getDevices(const Call&) {
    return json(200, ModelJson(station_.table()));
}

WebSite::Answer WebSite::getMeters(const Call&) {
    return jsonText(200, MetersJson(station_));
}

WebSite::Answer WebSite::getMeter(const Call& call) {
    // A linear search by serial number; the route guarantees that params[0] exists.
    for (const ModemFigures& meter : station_.stats().modems())
        if (meter.sn == call.params[0])
            return jsonText(200, MeterJsonText(meter, station_.stats().settings, station_));
    return failure(404, QStringLiteral("Нет счётчика %1").arg(call.params[0]));
}

WebSite::Answer WebSite::getAddressTable(const Call&) {
    return json(200, ModelJson(station_.models().infoTable));
}

WebSite::Answer WebSite::getMap(const Call&) {
    const Survey& survey = station_.survey();
    return json(200, QJsonObject{{"running", survey.running()},
                                 {"map", MapJson(NetworkMap::Build(survey.mapInput()))}});
}

WebSite::Answer WebSite::getSurveys(const Call&) {
    QJsonArray list;
    for (const SurveySummary& summary : station_.history().list())
        list.append(SurveySummaryJson(summary));
    return json(200, list);
}

std::optional<QByteArray>
WebSite::storedJson(const QString& key, const std::function<std::optional<QJsonObject>()>& make) {
    // make runs only on a miss, and a failed make is not remembered, so a survey that appears
    // later is found.
    if (const QByteArray* kept = stored_.object(key)) return *kept;
    const std::optional<QJsonObject> object = make();
    if (!object) return std::nullopt;
    const QByteArray text = QJsonDocument(*object).toJson(QJsonDocument::Compact);
    // The cache owns the new array and counts its cost in KiB, at least 1: 300 bytes cost 1, 10300
    // bytes cost 10. An entry costing more than the cache's limit is dropped at once, which is why
    // text is returned and not the cached object.
    stored_.insert(key, new QByteArray(text), std::max<qsizetype>(1, text.size() / 1024));
    return text;
}

WebSite::Answer WebSite::getSurvey(const Call& call) {
    const std::optional<QByteArray> text =
        storedJson(QStringLiteral("survey/") + call.params[0], [&]() -> std::optional<QJsonObject> {
            // Text that is not a number leaves survey empty, so it ends in the same 404 as an
            // unknown id.
            const std::optional<qint64> id = number(call.params[0]);
            std::optional<StoredSurvey> survey;
            if (id) survey = station_.history().load(*id);
            if (!survey) return std::nullopt;
            return StoredSurveyJson(*survey);
        });
    if (!text) return failure(404, QStringLiteral("Нет сбора информации %1").arg(call.params[0]));
    return jsonText(200, *text);
}

WebSite::Answer WebSite::getComparison(const Call& call) {
    const int threshold = station_.settings().SurveyLqThreshold;
    // The threshold is part of the key because it shapes the result: after it changes from 60 to
    // 70, "compare/3/8/60" no longer answers for surveys 3 and 8.
    const QString key =
        QStringLiteral("compare/%1/%2/%3").arg(call.params[0], call.params[1]).arg(threshold);
    const std::optional<QByteArray> text = storedJson(key, [&]() -> std::optional<QJsonObject> {
        const std::optional<qint64> before = number(call.params[0]);
        const std::optional<qint64> after = number(call.params[1]);
        std::optional<SurveyComparison> comparison;
        if (before && after) comparison = station_.history().compare(*before, *after, threshold);
        if (!comparison) return std::nullopt;
        return ComparisonJson(*comparison);
    });
    if (!text)
        return failure(
            404,
            QStringLiteral("Нет сбора информации %1 или %2").arg(call.params[0], call.params[1]));
    return jsonText(200, *text);
}

WebSite::Answer WebSite::getEvents(const Call&) {
    // Listed oldest first, the order in which they arrived.
    QJsonArray list;
    for (const QJsonObject& event : events_)
        list.append(event);
    return json(200, QJsonObject{{"events", list}});
}

WebSite::Answer WebSite::getLog(const Call& call) {
    const QString after = QueryValue(call.request, QStringLiteral("after"));
    const QString max = QueryValue(call.request, QStringLiteral("max"));
    // A missing parameter gets its default, 0 for after and 1000 for max, while one that is
    // present but not a number is refused below.
    const std::optional<qint64> afterNumber =
        after.isEmpty() ? std::optional<qint64>(0) : number(after);
    const std::optional<qint64> maxNumber =
        max.isEmpty() ? std::optional<qint64>(1000) : number(max);
    if (!afterNumber || !maxNumber || *maxNumber < 0)
        return failure(400, QStringLiteral("Параметры after и max - целые числа"));
    // The cap is applied before narrowing to int, so a huge max cannot overflow: 20000 becomes
    // 5000, as does 9000000000.
    return json(200, LogJson(tail_, *afterNumber, int(std::min<qint64>(*maxNumber, 5000))));
}

// Open to all, so a page can find out whether it must ask for a login. The token goes only to the
// holder of the session cookie, which lets a reloaded page get it back.
WebSite::Answer WebSite::getSession(const Call& call) {
    QByteArray token;
    const QString user = sessionUser(call.request, &token);
    QJsonObject session{{"openReads", options_.openReads},
                        {"users", !users_.isEmpty()},
                        {"user", user.isEmpty() ? QJsonValue() : QJsonValue(user)}};
    if (!user.isEmpty()) session.insert("token", QString::fromLatin1(token));
    return json(200, session);
}

WebSite::Answer WebSite::getOpenApi(const Call&) {
    QFile file(QStringLiteral(":/web/openapi.json"));
    file.open(QIODevice::ReadOnly);
    return HttpResponse{200, "application/json; charset=utf-8", file.readAll()};
}

// Checks the form and the throttle at once, then leaves the password to the pool. The answer is
// sent from the queued second half, on this object's thread.
WebSite::Answer WebSite::postLogin(const Call& call) {
    const HttpRequest& request = call.request;
    const std::optional<QJsonObject> body = JsonBody(request);
    if (!SentAs(request, "application/json") || !body)
        return failure(400,
                       QStringLiteral("Тело запроса: {\"user\": \"...\", \"password\": \"...\"}"));
    const QString name = body->value(QStringLiteral("user")).toString();
    const QByteArray password = body->value(QStringLiteral("password")).toString().toUtf8();
    // A name that breaks the rules is replaced in the log of failed logins, so arbitrary text from
    // a request does not end up there.
    const QString shown = WebUsers::validName(name) ? name : QStringLiteral("(недопустимое имя)");
    const QHostAddress peer = request.peer;
    // Refused before any hashing, so a blocked address costs no pool time.
    if (throttle_.refuses(peer)) {
        station_.LogPrint(QStringLiteral(" Вход в веб-интерфейс отклонён: слишком много неудачных "
                                         "попыток с адреса ") +
                          peer.toString());
        return failure(429, QStringLiteral("Слишком много неудачных попыток входа; повторите "
                                           "позже"));
    }
    // Counted before the check, so parallel attempts are held too; a success clears it.
    throttle_.failed(peer);
    // The pool's tasks read the users: none runs while they are read again.
    if (hashing_.activeThreadCount() == 0) loadUsers();
    // Copied out because the request is only a reference and the tasks below run after this method
    // has returned.
    const quint64 connection = request.connection;
    const bool secure = http_.tls();
    hashing_.start([this, name, password, shown, peer, connection, secure] {
        const bool match = users_.verify(name, password);
        // Called from a pool thread, this is queued to the object's own thread. The throttle,
        // sessions, log and server are therefore touched there and need no locks.
        QMetaObject::invokeMethod(this, [=, this] {
            if (!match) {
                station_.LogPrint(
                    QStringLiteral(" Неудачный вход в веб-интерфейс: пользователь %1, "
                                   "адрес %2")
                        .arg(shown, peer.toString()));
                http_.answer(connection,
                             failure(401, QStringLiteral("Неверное имя пользователя или пароль")));
                return;
            }
            throttle_.succeeded(peer);
            const QByteArray id = sessions_.open(name);
            station_.LogPrint(QStringLiteral(" Вход в веб-интерфейс: пользователь %1, адрес %2")
                                  .arg(name, peer.toString()));
            // The id was opened just above with nothing in between, so find() returns a session
            // and not nullptr.
            HttpResponse response =
                json(200, QJsonObject{{"user", name},
                                      {"token", QString::fromLatin1(sessions_.find(id)->token)}});
            // HttpOnly keeps the id from scripts, which is why the token travels in the body
            // instead. Secure is added only under TLS, since browsers do not return such a cookie
            // over plain HTTP.
            response.headers.emplace_back("Set-Cookie", kCookie + '=' + id +
                                                            "; Path=/; HttpOnly; SameSite=Strict" +
                                                            (secure ? "; Secure" : ""));
            http_.answer(connection, response);
        });
    });
    return std::nullopt;
}

WebSite::Answer WebSite::postLogout(const Call& call) {
    // A missing or unknown cookie removes nothing, and the answer is the same, so logging out
    // twice does no harm.
    sessions_.close(CookieValue(call.request, kCookie));
    HttpResponse response = json(200, QJsonObject{{"user", QJsonValue()}});
    // Max-Age=0 makes the browser delete its cookie; the name and path must match those set at
    // login for that to work.
    response.headers.emplace_back("Set-Cookie", kCookie + "=; Path=/; HttpOnly; SameSite=Strict; "
                                                          "Max-Age=0");
    return response;
}

// Validates first, then claims the line, then queues the run and returns without an answer. The
// outcome is sent by connection number once the operation ends.
WebSite::Answer WebSite::postOperation(const Call& call) {
    const WebOperation* op = FindWebOperation(call.params[0]);
    if (!op) return failure(404, QStringLiteral("Нет операции %1").arg(call.params[0]));
    const HttpRequest& request = call.request;
    WebOperationCall args;
    if (op->takesFile) {
        args.body = request.body;
        args.fileName = QueryValue(request, QStringLiteral("name"));
        // An empty body needs no content type; whether the operation can do without a file is left
        // to its check.
        if (!args.body.isEmpty() && !SentAs(request, "application/octet-stream"))
            return failure(415,
                           QStringLiteral("Файл таблицы: Content-Type application/octet-stream"));
    } else {
        const std::optional<QJsonObject> body = JsonBody(request);
        if (!body || (!request.body.isEmpty() && !SentAs(request, "application/json")))
            return failure(400, QStringLiteral("Тело запроса: объект JSON"));
        args.args = *body;
    }
    // Arguments come before the busy tests, so a bad call gets 400 even while another operation
    // runs.
    if (const QString bad = op->check(station_, args); !bad.isEmpty()) return failure(400, bad);
    if (!op->whileBusy) {
        // operating_ is set below before the run is queued, so a second request arriving in
        // between already gets 409. Operations marked whileBusy neither test nor set it, which
        // lets a stop through.
        if (operating_) return failure(409, QStringLiteral("Выполняется другая операция"));
        if (const QString busy = BusyReason(station_, op->needsLink); !busy.isEmpty())
            return failure(409, busy);
    }
    station_.LogPrint(QStringLiteral(" Веб-интерфейс: операция %1, пользователь %2")
                          .arg(QLatin1String(op->name), call.user));
    if (!op->whileBusy) operating_ = true;
    const quint64 connection = request.connection;
    // Run from the event loop: the operation waits on nested loops, as the window's do.
    QTimer::singleShot(0, this, [this, self = QPointer<WebSite>(this), op, args, connection] {
        QStringList lines;
        // Gathers what is logged while the operation runs, from whatever source, for the answer's
        // "log". With this object as context the connection ends when the site is destroyed, so
        // the early return below leaves nothing pointing at lines.
        const auto capture = connect(&station_.log(), &EventLog::lineAdded, this,
                                     [&lines](const QString& line) { lines << line; });
        const WebOutcome outcome = op->run(station_, args);
        // The nested loops may have destroyed the site during run; from here on members may be
        // used only if it still exists.
        if (!self) return;
        disconnect(capture);
        // Released only after run has returned, so the line stays claimed for the whole operation,
        // nested loops included.
        if (!op->whileBusy) operating_ = false;
        http_.answer(connection,
                     json(outcome.status, QJsonObject{{"ok", outcome.ok},
                                                      {"text", outcome.text},
                                                      {"log", QJsonArray::fromStringList(lines)}}));
    });
    return std::nullopt;
}
