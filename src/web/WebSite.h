#pragma once

#include "http/HttpServer.h"
#include "web/LiveFeed.h"
#include "web/LogTail.h"
#include "web/WebSessions.h"
#include "web/WebUsers.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <deque>
#include <functional>
#include <span>

class Station;

// How the web listener is set up: bound and admitted like the client port.
struct WebOptions {
    QHostAddress bind{QHostAddress::AnyIPv4};
    quint16 port = 0;
    HttpServer::Admits admits;
    int maxConnections = 64;
    int idleMs = 30000;
    QString certificate; // PEM; with a key, HTTPS only
    QString key;
    bool openReads = false; // pages and reads without a login
    QString usersFile;
};

// The one HTTP listener: /metrics, the JSON API under /api/, the live updates at /api/live and
// the pages, all served from the program's resources. Reads need a login unless openReads;
// operations always need one, and the session's token in the X-RF-Token header.
class WebSite : public QObject {
    Q_OBJECT
public:
    enum class Access { Open, Read, Operate };
    struct Call {
        const HttpRequest& request;
        QStringList params; // the {..} parts of the route's path
        QString user;       // empty when not logged in
    };
    using Answer = std::optional<HttpResponse>;
    using Handler = Answer (WebSite::*)(const Call& call);
    struct Route {
        const char* method;
        const char* path; // "{}" stands for one segment
        Access access;
        Handler handler;
    };
    // Every route of the API, as the OpenAPI file lists them.
    static std::span<const Route> Routes();

    WebSite(Station& station, WebOptions options, QObject* parent = nullptr);
    ~WebSite() override;

    // Reads the users file, sets up TLS and listens; false with the reason, in the user's
    // language.
    bool listen(QString* error);
    quint16 port() const { return http_.port(); }
    // "http://ADDR:PORT/" or "https://...".
    QString address() const;
    HttpServer& http() { return http_; }
    const HttpServer& http() const { return http_; }
    LiveFeed& live() { return live_; }
    const LiveFeed& live() const { return live_; }
    const WebUsers& users() const { return users_; }
    // An operation started here holds the line.
    bool operating() const { return operating_; }

    static constexpr int kMaxBodyBytes = 64 * 1024;
    static constexpr int kMaxTableBytes = 16 * 1024 * 1024;
    static constexpr int kScanMs = 1000;

private:
    Answer serve(const HttpRequest& request);
    Answer api(const HttpRequest& request);
    HttpResponse asset(const HttpRequest& request) const;
    HttpResponse upgrade(const HttpRequest& request, std::unique_ptr<QTcpSocket>& socket);
    // The logged-in user of the request's session cookie, or empty.
    QString sessionUser(const HttpRequest& request, QByteArray* token = nullptr);
    void scan();
    // Reads the users file again when it changed since it was read: a user added while the
    // service runs can log in at once.
    void loadUsers();

    Answer getState(const Call& call);
    Answer getDevices(const Call& call);
    Answer getMeters(const Call& call);
    Answer getMeter(const Call& call);
    Answer getAddressTable(const Call& call);
    Answer getMap(const Call& call);
    Answer getSurveys(const Call& call);
    // Stored surveys never change: their answers are kept until a survey is removed.
    std::optional<QByteArray> storedJson(const QString& key,
                                         const std::function<std::optional<QJsonObject>()>& make);
    Answer getSurvey(const Call& call);
    Answer getComparison(const Call& call);
    Answer getLog(const Call& call);
    Answer getEvents(const Call& call);
    Answer getSession(const Call& call);
    Answer getOpenApi(const Call& call);
    Answer postLogin(const Call& call);
    Answer postLogout(const Call& call);
    Answer postOperation(const Call& call);

    Station& station_;
    WebOptions options_;
    HttpServer http_;
    QCache<QString, QByteArray> stored_{32 * 1024}; // cost in KB
    static constexpr size_t kKeptEvents = 100;
    std::deque<QJsonObject> events_; // the latest network events, for the overview
    WebUsers users_;
    QDateTime usersRead_; // the file's time when it was read; invalid: not there
    WebSessions sessions_;
    LoginThrottle throttle_;
    LogTail tail_;
    LiveFeed live_;
    QTimer scan_;
    QHash<QString, int> meterStates_;
    QJsonObject lastState_;
    bool operating_ = false;
    QThreadPool hashing_; // last: joined before the rest goes
};
