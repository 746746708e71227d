// The keep-alive cycle through the window, against servers on 127.0.0.1: a
// table of single attempts, then Start, Stop, the tick and the choice of host.

#include "keepalive/LineWatch.h"
#include "platform/net/LoadedInet.h"
#include "support/LocalHttpServer.h"
#include "support/TestRig.h"

#include <QtDBus>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

const QString succeeded = u"Status: successfully connected at 12:34"_s;
const QString failed = u"Status: could not connect"_s;

// The desktop's notification service: keeps "app icon | summary | body" of each.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList received;

public slots:
    // As GNOME's and KDE's services say: bodies are read as markup.
    QStringList GetCapabilities() { return {u"body"_s, u"body-markup"_s}; }
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        received.append(u"%1 %2 | %3 | %4"_s.arg(app, icon, summary, body));
        return received.size();
    }
};

class KeepAliveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The limit on a file's size stops a write with EFBIG, not with the signal.
        QVERIFY(std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR);
        QVERIFY(ftp.isListening());
        bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        QVERIFY(bus.waitForReadyRead());
        const QByteArray address = bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), u"n"_s);
        QVERIFY(service.registerService(u"org.freedesktop.Notifications"_s));
        QVERIFY(service.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                                       QDBusConnection::ExportAllSlots));
        // Proxy settings of the environment never apply.
        qputenv("http_proxy", "http://127.0.0.1:1");
        qputenv("no_proxy", "127.0.0.1,.invalid");
    }

    void init()
    {
        rig = std::make_unique<TestRig>();
        w = &rig->window();
        useHosts({});
    }

    // An empty proxy text means none; the connections are those to the HTTP server.
    void anAttemptEndsByItself_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("succeeds");
        const auto row = [](const QByteArray &name, const QString &host, int connections,
                            bool succeeds, const QString &proxy = {},
                            const QString &method = u"HTTP"_s) {
            QTest::newRow(name.constData()) << host << proxy << method << connections << succeeds;
        };
        const auto at = [this](const QString &path) { return http.address(path); };
        const QString html = at(u"/html"_s), local = at({}), dead = u"127.0.0.1:1"_s;
        const QString nul(1, QChar()), failing = u"/page?status=502&hex=3c68746d6c3e"_s;
        // No DNS name holds a label of 64 characters: only a proxy can be asked for it.
        const QString nowhere = QString(64, u'a') + u".invalid/html"_s;
        // The document must sort after seven blanks. Only its start is read, and
        // judged as the whole would be: from a server that ignores the range
        // asked for, and from one that honours it (an empty document is then a
        // 416). "+": an answer; "&times=N": N times over; e282ac, a euro sign
        // of three bytes, the 342nd across the cut.
        for (const QString &hex :
             {u"20202020202020"_s, u"+2020202020202020"_s, u"+2020202020202000"_s, QString(),
              u"+3c"_s, u"+c080"_s, u"0aff"_s, u"093c"_s, u"0000"_s, u"+efbbbf3c"_s,
              u"+e282ac&times=342"_s, u"+20&times=1024"_s, u"+20&times=1025"_s,
              u"+3c&times=1048576"_s})
            for (const QString &server : {QString(), u"&ranges"_s})
                row("bytes " + (hex + server).toLatin1(),
                    at(u"/page?hex="_s + hex.mid(hex.startsWith(u'+')) + server), 1,
                    hex.startsWith(u'+'));
        row("10 GB, judged at its start", at(u"/ten-gigabytes"_s), 1, true);
        row("reset after the first 4 KiB", at(u"/reset-after-4-kib"_s), 1, true);
        row("the start, then silence", at(u"/start-then-silence"_s), 1, true);
        // Addresses and schemes.
        row("HTTP://", u"HTTP://"_s + html, 1, true);
        row("FTP from an FTP server", ftp.address(u"/doc.html"_s), 0, true, {}, u"FTP"_s);
        row("FTP of a MiB, judged at its start", ftp.address(u"/mebibyte.html"_s), 0, true, {},
            u"FTP"_s);
        row("NUL in the host", html + nul + u"x"_s, 0, false);
        row("line break in the host", at(u"/html\r\nX: y"_s), 0, false);
        row("64 KiB host", at(u"/"_s + QString(64 * 1024, u'a')), 1, false);
        row("HTTPS to a plain port", u"https://"_s + html, 1, false);
        for (const QString &method : {u"HTTP"_s, u"FTP"_s})
            for (const QString &address :
                 {u"file:///etc/hostname"_s, u"FILE:///etc/hostname"_s, u"dict://"_s + html,
                  u"gopher://"_s + html, u"telnet://"_s + html, u"ldap://"_s + html,
                  u"smb://"_s + html, u"tftp://"_s + html, u"ws://"_s + html})
                row(method.toLatin1() + ' ' + address.toUtf8(), address, 0, false, {}, method);
        // Servers that misbehave.
        row("404", at(u"/missing"_s), 1, false);
        row("502", at(failing), 1, false);
        row("5 redirects", at(u"/redirect?hops=5&to=/html"_s), 6, true);
        row("6 redirects", at(u"/redirect?hops=6&to=/html"_s), 6, false);
        for (const QString &to : {u"file:///etc/hostname"_s, u"dict://"_s + local,
                                  u"ftp://"_s + dead, u"http://"_s + nowhere})
            row("redirect to " + to.toUtf8(), at(u"/redirect?to="_s + to), 1, false);
        row("closed mid-body", at(u"/cut-short"_s), 1, false);
        row("a header that never ends", at(u"/endless-header"_s), 1, false);
        row("10 MiB of headers", at(u"/header-flood"_s), 1, false);
        // Proxies, and proxy texts as written.
        row("through a real proxy", html, 1, true, realProxy.address());
        row("a name only the proxy knows", u"http://"_s + nowhere, 1, true, local);
        row("proxy with a scheme", u"http://"_s + nowhere, 1, true, u"http://"_s + local);
        row("FTP through the proxy", u"ftp://"_s + nowhere, 1, true, local, u"FTP"_s);
        row("a proxy that refuses", html, 0, false, dead);
        row("a proxy that answers 502", dead + failing, 1, false, local);
        row("a SOCKS proxy that speaks HTTP", html, 1, false, u"socks5h://"_s + local);
        for (const QString &proxy : {u' ' + local, local + u' ', local + u"\r\n"_s, u'\n' + local,
                                     nul + local, local + nul})
            row("proxy " + QUrl::toPercentEncoding(proxy), html, 0, false, proxy);
    }

    // Long before the fetch's time-out: 15 s by HTTP, 20 s by FTP.
    void anAttemptEndsByItself()
    {
        QFETCH(QString, host);
        QFETCH(QString, proxy);
        QFETCH(QString, method);
        QFETCH(int, connections);
        QFETCH(bool, succeeds);
        w->List1->addItem(host);
        w->Check1->setChecked(!proxy.isEmpty());
        w->Text1->setText(proxy);
        w->ftp->setChecked(method == u"FTP");
        const int before = http.connections();
        const QDeadlineTimer longBeforeTheTimeOut(5000);
        w->Command1->click();
        QVERIFY(!longBeforeTheTimeOut.hasExpired());
        QCOMPARE(http.connections() - before, connections);
        QCOMPARE(w->Label1->text(), u"Remote Host: [%1] %2"_s.arg(method, host));
        QCOMPARE(w->Label2->text(), succeeds ? succeeded : failed);
        QCOMPARE(rig->inet.requests.last().timeout.count(), method == u"FTP" ? 20 : 15);
    }

    // Start attempts at once and arms the 59-second tick.
    void theTickCountsMinutesToTheInterval()
    {
        QVERIFY(writeWholeFile(rig->attemptLogFile(), QByteArray(2 * 1024 * 1024 - 10, 'x')));
        // A MiB of "é" in Latin-1, from a server that honours the range asked for.
        const QString page = u"/page?hex=e9&times=1048576&ranges"_s;
        useHosts({page});
        const qint64 sentBefore = http.sent;
        w->Slider1->setValue(3);
        w->Command1->click();
        QCOMPARE(shown(), u"%1 | 1 | 0 | 59 s"_s.arg(succeeded));
        QCOMPARE(w->Label3->text() + u", "_s + w->Label4->text(),
                 u"Successful Connections: 1, Failed Connections: 0"_s);
        QList<qsizetype> requests;
        for (int tick = 0; tick < 5; ++tick) {
            w->Timer1_Timer();
            requests.append(http.requests.size());
        }
        QCOMPARE(requests, (QList<qsizetype>{1, 1, 2, 2, 2}));
        const qint64 pageSent = (http.sent - sentBefore) / 2;
        // A smaller interval counts from the very next tick, at the second host
        // in turn: a 404, then an empty document (416: the range is past its end).
        useHosts({u"/page?ranges"_s, u"/page?status=404"_s});
        w->Slider1->setValue(1);
        QList<qint64> sent;
        for (int tick = 0; tick < 2; ++tick) {
            sent.append(http.sent);
            w->Timer1_Timer();
            sent.last() = http.sent - sent.last();
        }
        QCOMPARE(shown(), u"%1 | 2 | 2 | 59 s"_s.arg(failed));
        // A line an attempt, in a new log past 2 MiB: the local time with its
        // offset, the method, the host, the outcome and why, the duration, and
        // the bytes received, as many as the server sent.
        QCOMPARE(QFileInfo(rig->attemptLogFile() + u".1"_s).size(), 2 * 1024 * 1024 - 10);
        const QRegularExpression line(
            u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\tHTTP\t"
            "\\S+?(/\\S*)\t(\\w+)\t(.*)\t\\d+ ms\t(\\d+) bytes$"_s,
            QRegularExpression::MultilineOption);
        QCOMPARE(
            QString::fromUtf8(fileBytes(rig->attemptLogFile())).replace(line, u"\\1|\\2|\\3|\\4"_s),
            u"%1|ok||%2\n%1|ok||%2\n/page?status=404|failed|HTTP 404|%3\n"
            "/page?ranges|failed|empty document|%4\n"_s.arg(page)
                .arg(pageSent)
                .arg(sent[0])
                .arg(sent[1]));
        // A disk that fills up in the middle of a line: the line goes whole.
        useHosts({u"/html"_s});
        const QByteArray logged = fileBytes(rig->attemptLogFile());
        const rlimit nearlyFull{rlim_t(logged.size() + 10), RLIM_INFINITY};
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        QVERIFY(setrlimit(RLIMIT_FSIZE, &nearlyFull) == 0);
        w->Timer1_Timer();
        QVERIFY(setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
        w->Timer1_Timer();
        const QByteArray after = fileBytes(rig->attemptLogFile());
        QVERIFY(after.startsWith(logged));
        QCOMPARE(QString::fromUtf8(after.mid(logged.size())).replace(line, u"line"_s), u"line\n"_s);
    }

    void theDesktopIsToldWhenTheLineIsLostAndBack_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("logPlace"); // what stands where the log belongs
        const auto notice = [](int failures) {
            return "[notifications]\nfailuresBeforeNotice=" + QByteArray::number(failures) + '\n';
        };
        QTest::newRow("after 3 by default") << QByteArray() << 3 << u"file"_s;
        QTest::newRow("after 1, a pipe as the log") << notice(1) << 1 << u"pipe"_s;
        QTest::newRow("after 2, a link as the log") << notice(2) << 2 << u"link"_s;
        QTest::newRow("never, a folder as the log") << notice(0) << 0 << u"folder"_s;
    }

    // Once when the count of failures in a row is reached, with the host of the
    // last one; once when an attempt then succeeds; nothing in between; again
    // for the next run of failures. Hosts as others may see them, and the log
    // in no place but its own file.
    void theDesktopIsToldWhenTheLineIsLostAndBack()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, failures);
        QFETCH(QString, logPlace);
        notifications.received.clear();
        rig = std::make_unique<TestRig>(settings);
        w = &rig->window();
        const QString log = rig->attemptLogFile(), elsewhere = rig->home() + u"/elsewhere"_s;
        QVERIFY(QDir().mkpath(logPlace == u"folder" ? log : QFileInfo(log).path()));
        QVERIFY(logPlace != u"pipe" || mkfifo(QFile::encodeName(log).constData(), 0600) == 0);
        QVERIFY(logPlace != u"link" || QFile::link(elsewhere, log));
        // A password, markup, a C1 control (CSI), a bidi override and a line break.
        const QString odd = u"http://alice:S3cret-pw@127.0.0.1:%1/<i>&\u009b\u202e\n"_s;
        const QString shownOdd = u"http://alice:***@127.0.0.1:%1/<i>&\\u{9b}\\u{202e}\\u{a}"_s;
        const QString back = u"http://bob:pw@"_s + http.address(u"/html"_s);
        w->List1->clear();
        for (int port = 1; port <= 5; ++port)
            w->List1->addItem(odd.arg(port));
        w->List1->addItem(back);
        w->List1->addItem(back);
        const QDeadlineTimer withinTheirTimeOuts(10000);
        for (int attempt = 0; attempt < 14; ++attempt)
            w->Timer1_Timer();
        QVERIFY(!withinTheirTimeOuts.hasExpired());
        QTest::qWait(300); // for any notification still on the bus
        const QString app = u"Quorrel org.example.Quorrel | Connection "_s;
        const QString lost = app + u"lost | %1 did not answer at 12:34 (transfer failed)."_s.arg(
                                       QString(shownOdd).replace(u"<i>&"_s, u"&lt;i&gt;&amp;"_s));
        const QString backShown = u"http://bob:***@"_s + http.address(u"/html"_s);
        const QStringList lostAndBack{lost.arg(failures),
                                      app + u"back | %1 answered at 12:34."_s.arg(backShown)};
        QCOMPARE(notifications.received, failures == 0 ? QStringList() : lostAndBack + lostAndBack);
        // A line an attempt, of seven fields, in the log's own file alone.
        QCOMPARE(QFileInfo(log).isFile(), logPlace == u"file");
        QVERIFY(!QFile::exists(elsewhere));
        QStringList hosts;
        const QByteArray logged = logPlace == u"file" ? fileBytes(log) : QByteArray();
        for (const QByteArray &line : logged.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            QVERIFY(line.isEmpty() || fields.size() == 7);
            hosts << QString::fromUtf8(fields.value(2));
        }
        QCOMPARE(hosts.size(), logPlace == u"file" ? 15 : 1);
        hosts.removeDuplicates();
        QStringList expected;
        for (int port = 1; logPlace == u"file" && port <= 6; ++port)
            expected << (port <= 5 ? shownOdd.arg(port) : backShown);
        QCOMPARE(hosts, expected << QString()); // the last one after the last line break
    }

    void theLineIsLostAndBack_data()
    {
        QTest::addColumn<int>("failuresBeforeLost");
        QTest::addColumn<QString>("outcomes"); // a: answered, f: failed, s: stopped
        QTest::addColumn<QString>("answers");  // l: lost, b: back, .: nothing
        QTest::newRow("lost once, at the count") << 2 << u"fffff"_s << u".l..."_s;
        QTest::newRow("back once, at the first answer") << 1 << u"faafa"_s << u"lb.lb"_s;
        QTest::newRow("an answer breaks the row") << 2 << u"fafaff"_s << u".....l"_s;
        QTest::newRow("a stop neither counts nor breaks it") << 2 << u"sfsfssa"_s << u"...l..b"_s;
        QTest::newRow("never at 0") << 0 << u"fffa"_s << u"...."_s;
    }

    void theLineIsLostAndBack()
    {
        QFETCH(int, failuresBeforeLost);
        QFETCH(QString, outcomes);
        QFETCH(QString, answers);
        LineWatch watch;
        watch.setFailuresBeforeLost(failuresBeforeLost);
        QString answered;
        for (const QChar outcome : outcomes) {
            using enum LineWatch::Outcome;
            const auto change = watch.observe(outcome == u'a'   ? Answered
                                              : outcome == u'f' ? Failed
                                                                : Stopped);
            answered += !change ? u'.' : *change == LineWatch::Change::Lost ? u'l' : u'b';
        }
        QCOMPARE(answered, answers);
    }

    // One left by an upgrade beside a running program, or one from before
    // versions: none of its code runs, and every attempt says why it failed.
    void aFetchModuleOfAnotherVersionIsRefused()
    {
        for (const char *folder : {"/unversioned", "/next"}) {
            LoadedInet module({QStringLiteral(STUB_FETCH_MODULES) + QLatin1String(folder)});
            rig = std::make_unique<TestRig>();
            rig->transfers = &module;
            w = &rig->window();
            useHosts({u"/html"_s});
            for (int attempt = 0; attempt < 2; ++attempt)
                w->Timer1_Timer();
            QCOMPARE(w->Label2->text(), failed);
            QCOMPARE(fileBytes(rig->attemptLogFile()).count("\tfailed\tfetch module mismatch\t"),
                     2);
            rig.reset();
        }
    }

    // The tick's timer at a short interval: never early, and silent once stopped.
    void theTimerRepeatsUntilStopped()
    {
        PunctualTimer timer;
        int ticks = 0;
        connect(&timer, &PunctualTimer::timeout, this, [&ticks] { ++ticks; });
        QElapsedTimer elapsed;
        elapsed.start();
        timer.start(40);
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(elapsed.elapsed() >= 40 * ticks);
        timer.stop();
        const int stoppedAt = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, stoppedAt);
    }

    void inTurnAndAtRandom()
    {
        useHosts({u"/html?0"_s, u"/html?1"_s, u"/html?2"_s});
        rig->random.draws = {0.0f, 0.5f, 0.9999f};
        QList<int> selected;
        // In turn, keeping the last host selected past it; at random over the
        // whole range of the draw; in turn again where it stood.
        for (const bool atRandom : {false, false, false, false, true, true, true, false}) {
            w->random1->setChecked(atRandom);
            w->Timer1_Timer();
            selected.append(w->List1->currentRow());
        }
        QCOMPARE(selected, (QList<int>{1, 2, 2, 1, 0, 1, 2, 2}));
        QCOMPARE(rig->random.seeds, 3);
        // Hosts removed up to the next one: the turn starts again at the top.
        delete w->List1->takeItem(2);
        delete w->List1->takeItem(1);
        w->Timer1_Timer();
        QCOMPARE(http.requests.join(u' ').remove(u"/html?"_s), u"0 1 2 0 0 1 2 1 0"_s);
    }

    void withoutHostsTheCycleHalts()
    {
        for (const bool atRandom : {false, true}) {
            w->random1->setChecked(atRandom);
            w->Command1->click();
            QCOMPARE(w->Label1->text(), u"Remote Host:  No Hosts Configured"_s);
            QCOMPARE(shown(), u"Status: No Hosts Configured |  |  | stopped"_s);
            QVERIFY(!w->Command1->isEnabled()); // the buttons still show it running
            w->Command3->click();
        }
        QCOMPARE(rig->random.seeds, 1);
    }

    void countsStopAt32767()
    {
        useHosts({u"/html"_s, u"/missing"_s, u"/html"_s});
        // 32,766 attempts would take hours: the counts are set near the limit.
        w->setCountsForTest(32766, 32767);
        for (int i = 0; i < 3; ++i)
            w->Timer1_Timer();
        QCOMPARE(shown(), u"%1 | 32767 | 32767 | 59 s"_s.arg(succeeded));
    }

    // A Stop (from the tray) ends the fetch, which counts as failed, and the
    // window stays stopped; a Stop and a Start take the cycle back; a Start
    // from the tray while an attempt runs waits for it; the close ends the fetch.
    void duringAFetch()
    {
        useHosts({u"/hang"_s, u"/hang"_s, u"/html"_s, u"/slow"_s, u"/slow"_s, u"/hang"_s});
        const QDeadlineTimer noFetchRunsToItsTimeOut(5000);
        QTimer::singleShot(300, w, [this] { w->stop1->trigger(); });
        w->Command1->click();
        QCOMPARE(shown(), u"Status:  |  |  | stopped"_s);
        QTimer::singleShot(300, w, [this] {
            w->Command3->click();
            w->Command1->click();
        });
        w->Command1->click();
        QCOMPARE(shown(), u"%1 | 1 | 2 | 59 s"_s.arg(succeeded));
        QTimer::singleShot(100, w, [this] { w->start->trigger(); });
        w->Timer1_Timer();
        QCOMPARE(shown(), u"%1 | 3 | 2 | 59 s"_s.arg(succeeded));
        w->show();
        QSignalSpy unloaded(w, &frmmain::unloaded);
        QTimer::singleShot(300, w, [this] { w->QWidget::close(); });
        w->Timer1_Timer();
        QCOMPARE(unloaded.size(), 1);
        QCOMPARE(shown(), u" | 3 | 2 | stopped"_s);
        QCOMPARE(http.requests.join(u' '), u"/hang /hang /html /slow /slow /hang"_s);
        QVERIFY(!noFetchRunsToItsTimeOut.hasExpired());
    }

private:
    // The status, the counts of successes and failures, the tick.
    QString shown() const
    {
        return u"%1 | %2 | %3 | %4"_s.arg(
            w->Label2->text(), w->Label3->text().section(u": "_s, 1),
            w->Label4->text().section(u": "_s, 1),
            w->Timer1->isActive() ? u"%1 s"_s.arg(w->Timer1->interval() / 1000) : u"stopped"_s);
    }

    void useHosts(const QStringList &paths)
    {
        w->List1->clear();
        for (const QString &path : paths)
            w->List1->addItem(http.address(path));
        http.requests.clear();
    }

    QProcess bus; // a session bus of the test's own
    NotificationService notifications;
    LocalHttpServer http;
    const LocalPeer realProxy{LocalPeer::HttpProxy};
    const LocalPeer ftp{LocalPeer::FtpServer};
    std::unique_ptr<TestRig> rig;
    frmmain *w = nullptr;
};

QTEST_MAIN(KeepAliveTest)
#include "test_keepalive.moc"
