// The info screen's videos in the launched program: the video module is opened only when the first
// video page shows, its web view lies over the video's place in the window at every window size and
// has loaded our document, and a video scrolled out of view or closed with the panel stops.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

#include "LVClasses/play/Info.h"
#include "LVClasses/play/Links.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/PagedScroll.h"
#include "platform/ui/WindowOverlay.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/support/StderrCatcher.h"

namespace lv::play {
struct InfoTestAccess {
    static ui::WindowOverlay* videoOverlay(const Info& info, int index) { return info.videoOverlay(index); }
};
}  // namespace lv::play

namespace lv::test {
namespace {

bool mapped(const char* library) {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Runs a script in the page and waits for its result.
QVariant evaluate(QWebEngineView* web, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    web->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    const bool answered = QTest::qWaitFor([&] { return result->has_value(); }, 20000);
    EXPECT_TRUE(answered) << "no answer to " << script.toStdString();
    return answered ? **result : QVariant();
}

class Videos : public ::testing::Test {
protected:
    Videos() {
        app.launch();
        window = app.delegate().window();
        area = window->findChild<play::PlayAreaView*>();
        bar = &app.bar();
    }
    void resize(int w, int h) {
        window->resize(w, h);
        settle();
    }
    // Qt's own turns (the overlay follows changes on the next one) and the run loop's clock.
    void settle() {
        app.loop.advance(RunLoop::Seconds(1));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    play::Info* openInfo() {
        bar->infoButton()->click();
        settle();
        return dynamic_cast<play::Info*>(bar->InfoView());
    }
    // The panel opened and its "Videos" row chosen, as a player does; the first video's web view once
    // it has loaded.
    void openFirstVideo(play::Info*& info, QWebEngineView*& web) {
        info = openInfo();
        ASSERT_NE(info, nullptr);
        info->didSelectRow(1);
        settle();
        web = webView(info, 0);
        ASSERT_NE(web, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !web->page()->isLoading(); }, 30000));
    }
    QWebEngineView* webView(play::Info* info, int video) {
        ui::WindowOverlay* overlay = play::InfoTestAccess::videoOverlay(*info, video);
        return overlay && overlay->content() ? overlay->content()->findChild<QWebEngineView*>() : nullptr;
    }
    // The video's place on its page, in window pixels as the view draws it.
    QRectF placeInWindow(play::Info* info, int video) {
        auto* place = qobject_cast<QWidget*>(play::InfoTestAccess::videoOverlay(*info, video)->parent());
        const QRect inArea(place->mapTo(place->window(), QPoint(0, 0)), place->size());
        return area->mapFromScene(QRectF(inArea)).boundingRect();
    }
    void expectOverPlace(play::Info* info, int video, const char* when) {
        SCOPED_TRACE(when);
        ui::WindowOverlay* overlay = play::InfoTestAccess::videoOverlay(*info, video);
        ASSERT_TRUE(overlay->shown());
        const QRect got = overlay->anchorRect();
        const QRectF want = placeInWindow(info, video);
        EXPECT_LE(std::abs(got.left() - want.left()), 1);
        EXPECT_LE(std::abs(got.top() - want.top()), 1);
        EXPECT_LE(std::abs(got.right() + 1 - want.right()), 1);
        EXPECT_LE(std::abs(got.bottom() + 1 - want.bottom()), 1);
        QWebEngineView* web = webView(info, video);
        ASSERT_NE(web, nullptr);
        EXPECT_TRUE(web->isVisible());
        EXPECT_EQ(overlay->container()->parentWidget(), area->viewport()) << "outside the scaled scene";
        EXPECT_EQ(QRect(web->mapTo(area->viewport(), QPoint(0, 0)), web->size()), got);
        EXPECT_DOUBLE_EQ(web->zoomFactor(), area->scaleFactor()) << "the 620-point frame fills the place";
    }

    LaunchedApp app;
    QWidget* window = nullptr;
    play::PlayAreaView* area = nullptr;
    Settings* bar = nullptr;
};

TEST_F(Videos, TheFirstVideoPageShownOpensTheModuleWhosePlayerLoadsOurDocumentOverThePlace) {
    resize(1280, 900);
    EXPECT_FALSE(mapped("lunavel-video.so")) << "nothing of the video module at start-up";
    play::Info* info = openInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(mapped("lunavel-video.so")) << "the credits page shows no video";

    info->didSelectRow(1);  // "Videos": the first video page
    settle();
    EXPECT_TRUE(mapped("lunavel-video.so"));
    QWebEngineView* web = webView(info, 0);
    ASSERT_NE(web, nullptr);
    for (int other = 1; other < play::Info::kVideos; ++other)
        EXPECT_EQ(webView(info, other), nullptr) << "video " << other << "'s page has not shown yet";
    expectOverPlace(info, 0, "1280 x 900");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !web->url().isEmpty() && !web->page()->isLoading(); }, 30000));
    const Links& links = Links::shared();
    const QString frame =
        evaluate(web,
                 "(() => { const f = document.querySelector('iframe');"
                 "return [f.src, f.width, f.height, f.getAttribute('frameborder'),"
                 "f.hasAttribute('allowfullscreen'), document.body.style.margin].join(' '); })()")
            .toString();
    EXPECT_EQ(frame.toStdString(), links.videoHost + "/embed/" + links.videos[0] +
                                       "?rel=0&vq=hd720 620.000000 349.000000 0 true 0px");
    EXPECT_EQ(evaluate(web, "getComputedStyle(document.documentElement).overflow").toString(), "hidden")
        << "the player's own scrolling is on";

    resize(800, 600);
    expectOverPlace(info, 0, "800 x 600");
    resize(1920, 1080);
    expectOverPlace(info, 0, "1920 x 1080");
}

// The player's own document, for a host that answers and for one that cannot be reached: the video's
// frame shows only once its host has answered; without a connection our own line stands in its
// place, and the engine's error page is never shown.
TEST_F(Videos, WithoutAConnectionThePlayerSaysSoInsteadOfShowingTheEnginesErrorPage) {
    resize(1280, 900);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    EXPECT_FALSE(web->page()->settings()->testAttribute(QWebEngineSettings::ErrorPageEnabled));

    QTcpServer host;  // answers every request with an empty page
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost));
    QObject::connect(&host, &QTcpServer::newConnection, [&host] {
        while (QTcpSocket* socket = host.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QTcpServer gone;  // a port nobody listens on any more
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const quint16 refused = gone.serverPort();
    gone.close();

    struct Case {
        const char* what;
        std::string address;
        bool reachable;
    };
    const std::vector<Case> cases{
        {"unreachable", "https://127.0.0.1:" + std::to_string(refused) + "/embed/x?rel=0", false},
        {"reachable", "http://127.0.0.1:" + std::to_string(host.serverPort()) + "/embed/x?rel=0", true},
    };
    const QString state =
        "(() => { const f = document.querySelector('iframe'), o = document.getElementById('offline');"
        "return [getComputedStyle(f).visibility === 'visible' && getComputedStyle(f).display !== 'none',"
        "getComputedStyle(o).display !== 'none', o.textContent].join('|'); })()";
    const QString line = QString::fromStdString(localized("VideoOffline"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the player loads it: no base address.
        QSignalSpy loaded(web, &QWebEngineView::loadFinished);
        web->setHtml(QString::fromStdString(play::Info::youTubeDocument(c.address, QSizeF(620, 349))),
                     QUrl());
        ASSERT_TRUE(loaded.wait(20000));
        QString seen;
        const bool decided = QTest::qWaitFor(
            [&] {
                seen = evaluate(web, state).toString();
                return seen.startsWith("true|") || seen.contains("|true|");
            },
            20000);
        ASSERT_TRUE(decided) << seen.toStdString();
        if (c.reachable)
            EXPECT_EQ(seen, "true|false|" + line);
        else
            EXPECT_EQ(seen, "false|true|" + line);
    }
}

// The web engine starting and the pages' own scripts say nothing on the terminal: not the engine's
// set-up report, not its sandbox notice (our own log line says it runs without one), not a console
// message of the video's scripts.
TEST_F(Videos, OpeningAVideoWritesNothingOfTheWebEngineToTheTerminal) {
    resize(1024, 768);
    StderrCatcher terminal;
    ASSERT_TRUE(terminal.catching());
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    evaluate(web, "console.warn('a script of the video talks'); console.error('and fails'); 1");
    settle();
    const std::string written = terminal.text();
    for (const char* chatter : {"qt.webenginecontext", "Sandboxing disabled", "js:", "a script of the video"})
        EXPECT_EQ(written.find(chatter), std::string::npos) << chatter << " in:\n" << written;
}

TEST_F(Videos, APlayingPageIsFrozenWhenScrolledOutOrClosedAndStaysPausedWhenItShowsAgain) {
    resize(1024, 768);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));

    // A sound that plays in the player, as a video would: an endless tone, started by a click.
    web->page()->setHtml(
        "<html><body><script>"
        "const rate = 8000, n = rate; const data = new DataView(new ArrayBuffer(44 + 2 * n));"
        "const text = (o, s) => [...s].forEach((c, i) => data.setUint8(o + i, c.charCodeAt(0)));"
        "text(0, 'RIFF'); data.setUint32(4, 36 + 2 * n, true); text(8, 'WAVEfmt ');"
        "data.setUint32(16, 16, true); data.setUint16(20, 1, true); data.setUint16(22, 1, true);"
        "data.setUint32(24, rate, true); data.setUint32(28, 2 * rate, true); data.setUint16(32, 2, true);"
        "data.setUint16(34, 16, true); text(36, 'data'); data.setUint32(40, 2 * n, true);"
        "for (let i = 0; i < n; ++i) data.setInt16(44 + 2 * i, 8000 * Math.sin(i / 4), true);"
        "var sound = new Audio(URL.createObjectURL(new Blob([data], {type: 'audio/wav'})));"
        "sound.loop = true; document.onclick = () => sound.play();"
        "</script></body></html>",
        QUrl("about:blank"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(web, "typeof sound").toString() == "object"; }, 20000));
    const auto click = [&] { QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {}, QPoint(20, 20)); };
    click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(web, "!sound.paused && sound.currentTime > 0.2").toBool(); }, 20000))
        << "the sound never played";

    struct Step {
        const char* what;
        std::function<void()> hide, show;
    };
    const std::vector<Step> steps{
        {"scrolled out", [&] { info->scrollView()->setContentOffset(0); },
         [&] { info->scrollView()->setContentOffset(info->scrollView()->width()); }},
        {"panel closed", [&] { bar->infoButton()->click(); }, [&] { bar->infoButton()->click(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !evaluate(web, "sound.paused").toBool(); }, 10000));
        step.hide();
        settle();
        EXPECT_FALSE(web->isVisible());
        EXPECT_EQ(web->page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
        step.show();
        settle();
        EXPECT_TRUE(web->isVisible());
        EXPECT_EQ(web->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
        EXPECT_TRUE(evaluate(web, "sound.paused").toBool()) << "the sound went on";
    }
}

TEST_F(Videos, FullScreenOnRequestInAWindowOfItsOwnAndBackIntoItsPlaceOnEscape) {
    resize(1280, 900);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    const QRect place = play::InfoTestAccess::videoOverlay(*info, 0)->anchorRect();
    // A page that asks for full screen on a click, as the video's own button does.
    web->page()->setHtml(
        "<html><body><script>var asked = 0; document.onclick = () => { ++asked;"
        "document.documentElement.requestFullscreen(); };</script></body></html>",
        QUrl("about:blank"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(web, "typeof asked").toString() == "number"; }, 20000));
    QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return web->window() != window && web->window()->isFullScreen(); }, 10000))
        << "no full-screen window";
    EXPECT_TRUE(web->isVisible());
    EXPECT_EQ(web->window()->geometry(), web->window()->screen()->geometry());
    EXPECT_EQ(web->size(), web->window()->size());
    EXPECT_DOUBLE_EQ(web->zoomFactor(), 1.0);

    QTest::keyClick(web->focusProxy(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->window() == window; }, 10000))
        << "Escape did not leave full screen";
    settle();
    EXPECT_TRUE(web->isVisible());
    EXPECT_EQ(QRect(web->mapTo(area->viewport(), QPoint(0, 0)), web->size()), place);
    EXPECT_DOUBLE_EQ(web->zoomFactor(), area->scaleFactor());
    EXPECT_FALSE(evaluate(web, "!!document.fullscreenElement").toBool());
}

// Nothing a page asks for opens a dialog over the program: alerts, confirmations, prompts, a file
// chooser and a colour picker are answered at once as dismissed, and the page goes on.
TEST_F(Videos, APageCannotOpenDialogsOverTheProgram) {
    resize(1024, 768);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    // Whatever dialog shows is counted and closed, so that a failure cannot hang the test.
    int dialogs = 0;
    QTimer closer;
    closer.callOnTimeout([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                ++dialogs;
                dialog->reject();
            }
        }
    });
    closer.start(200);
    web->page()->setHtml(
        "<html><body style='margin:0'><input type=file id=f><input type=color id=c>"
        "<script>var answers = null; document.body.onclick = (e) => {"
        "  if (e.target.id) return;"
        "  for (let i = 0; i < 3; ++i) alert('again');"
        "  answers = [confirm('sure?'), prompt('name?', 'x')];"
        "  window.onbeforeunload = (u) => { u.preventDefault(); u.returnValue = 'stay'; };"
        "}; </script><div style='height:100vh'></div></body></html>",
        QUrl("about:blank"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return evaluate(web, "typeof answers").toString() == "object"; }, 20000));
    QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {}, QPoint(300, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(web, "answers !== null").toBool(); }, 20000));
    EXPECT_EQ(evaluate(web, "JSON.stringify(answers)").toString(), "[false,null]");
    // The file chooser and the colour picker, each opened by a click of its own.
    for (const char* id : {"f", "c"}) {
        const auto at = [&](const char* edge) {
            return evaluate(
                       web,
                       QString("document.getElementById('%1').getBoundingClientRect().%2 + 5").arg(id, edge))
                       .toDouble() *
                   web->zoomFactor();
        };
        QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {}, QPointF(at("x"), at("y")).toPoint());
        QTest::qWait(1500);
    }
    // Leaving a page that asks "leave this page?" does not ask.
    web->page()->setHtml("<html><body>next</body></html>", QUrl("about:blank"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(web, "document.body.textContent").toString() == "next"; }, 20000));
    EXPECT_EQ(dialogs, 0) << "a page opened dialogs over the program";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A press over the video is held back until it is known: a sideways drag or wheel turns the info
// panel's page as one on the page would, while a click, a drag up or down and an upright wheel turn
// still reach the video, each exactly once.
TEST_F(Videos, ASidewaysSwipeOverTheVideoTurnsThePageWhileClicksAndUprightDragsReachTheVideo) {
    resize(1280, 900);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    web->page()->setHtml(
        "<html><body style='margin:0;height:300vh'><script>var downs = 0, clicks = 0, wheels = 0;"
        "document.onmousedown = () => ++downs; document.onclick = () => ++clicks;"
        "document.onwheel = () => ++wheels;</script></body></html>",
        QUrl("about:blank"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return evaluate(web, "typeof clicks").toString() == "number"; }, 20000));
    QWidget* proxy = web->focusProxy();
    ASSERT_NE(proxy, nullptr);
    ui::PagedScroll* scroll = info->scrollView();
    const QPoint middle = proxy->rect().center();
    quint64 ms = 1000000;
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, proxy->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(ms += 20);
        QApplication::sendEvent(proxy, &event);
    };
    const auto drag = [&](QPoint by) {
        send(QEvent::MouseButtonPress, middle, Qt::LeftButton);
        for (int i = 1; i <= 10; ++i) send(QEvent::MouseMove, middle + by * i / 10, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, middle + by, Qt::NoButton);
        settle();
    };
    const auto count = [&](const char* what) { return evaluate(web, what).toInt(); };

    send(QEvent::MouseButtonPress, middle, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, middle, Qt::NoButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("clicks") == 1; }, 10000)) << "the click never reached";
    EXPECT_EQ(count("downs"), 1);

    drag(QPoint(0, -200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("downs") == 2; }, 10000))
        << "the upright drag never reached";
    EXPECT_EQ(info->pageControl()->currentPage(), 1);

    QWheelEvent upright(QPointF(middle), QPointF(proxy->mapToGlobal(middle)), {}, QPoint(0, -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(proxy, &upright);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("wheels") == 1; }, 10000));
    settle();
    EXPECT_EQ(info->pageControl()->currentPage(), 1) << "an upright wheel turn is the video's";

    drag(QPoint(-200, 0));
    EXPECT_EQ(info->pageControl()->currentPage(), 2) << "a quick leftward swipe goes on to the next page";
    EXPECT_DOUBLE_EQ(scroll->contentOffset(), 2.0 * scroll->width());
    QTest::qWait(300);
    EXPECT_EQ(count("downs"), 2) << "the video saw the swipe";
    EXPECT_EQ(count("clicks"), 2) << "the click and the upright drag's own";

    QWheelEvent sideways(QPointF(middle), QPointF(proxy->mapToGlobal(middle)), {}, QPoint(120, 0),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    scroll->setContentOffset(scroll->width());
    settle();
    QApplication::sendEvent(proxy, &sideways);
    settle();
    EXPECT_EQ(info->pageControl()->currentPage(), 0) << "a sideways wheel turn over the video pages back";
    EXPECT_EQ(count("wheels"), 1);
}

// A finger swipes as the mouse does, delivered as the window system delivers touches.
TEST_F(Videos, AOneFingerSwipeOverTheVideoTurnsThePage) {
    resize(1280, 900);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    QWidget* proxy = web->focusProxy();
    ASSERT_NE(proxy, nullptr);
    QPointingDevice* screen = QTest::createTouchDevice();
    QWindow* on = window->windowHandle();
    // From near the video's right edge, more than half a page to the left.
    const QPoint from = proxy->mapTo(window, QPoint(proxy->width() - 40, proxy->height() / 2));
    QTest::touchEvent(on, screen).press(0, from);
    for (int i = 1; i <= 10; ++i) QTest::touchEvent(on, screen).move(0, from - QPoint(50 * i, i));
    QTest::touchEvent(on, screen).release(0, from - QPoint(500, 10));
    settle();
    EXPECT_EQ(info->pageControl()->currentPage(), 2);
}

// A swipe over the video whose end never comes (the panel closed under it) or that goes on at another
// window size still ends on a whole page, and the pages take their own drags afterwards.
TEST_F(Videos, ASwipeOverTheVideoCutShortOrResizedEndsOnAWholePageAndThePagesStillDrag) {
    resize(1280, 900);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    QWidget* proxy = web->focusProxy();
    ASSERT_NE(proxy, nullptr);
    ui::PagedScroll* scroll = info->scrollView();
    quint64 ms = 1000000;
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, proxy->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(ms += 20);
        QApplication::sendEvent(proxy, &event);
    };
    struct Case {
        const char* name;
        std::function<void()> during, after;
    };
    const Case cases[] = {
        {"panel closed", [&] { bar->infoButton()->click(); }, [&] { bar->infoButton()->click(); }},
        {"window resized", [&] { resize(800, 600); }, [&] { resize(1280, 900); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset(scroll->width());
        settle();
        const QPoint middle = proxy->rect().center();
        send(QEvent::MouseButtonPress, middle, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i) send(QEvent::MouseMove, middle - QPoint(30 * i, 0), Qt::LeftButton);
        ASSERT_TRUE(scroll->dragging());
        c.during();
        settle();
        for (int i = 6; i <= 10; ++i) send(QEvent::MouseMove, middle - QPoint(30 * i, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, middle - QPoint(300, 0), Qt::NoButton);
        settle();
        c.after();
        settle();
        EXPECT_FALSE(scroll->dragging());
        const double w = scroll->width();
        EXPECT_DOUBLE_EQ(scroll->contentOffset(), w * std::round(scroll->contentOffset() / w));

        // The page's own drag, above the video: half a page and more to the left turns it.
        const double before = scroll->contentOffset();
        const QPoint from(600, 20);
        QTest::mousePress(scroll, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 6; ++i) {
            app.loop.advance(RunLoop::Seconds(0.2));
            QTest::mouseMove(scroll, from - QPoint(70 * i, 0));
        }
        QTest::mouseRelease(scroll, Qt::LeftButton, Qt::NoModifier, from - QPoint(420, 0));
        settle();
        EXPECT_DOUBLE_EQ(scroll->contentOffset(), before + w) << "the pages ignore their own drag";
    }
}

// While one video's swipe turns the pages, a finger swiping over the next video, come into view with
// them, takes nothing over: the pages follow the first pointer only, until it lets go.
TEST_F(Videos, ASecondSwipeOverAnotherVideoDuringOneTakesNothingOver) {
    resize(1280, 900);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    QWidget* proxy = web->focusProxy();
    ASSERT_NE(proxy, nullptr);
    ui::PagedScroll* scroll = info->scrollView();
    // The first video's pointer, in its render widget's pixels from where that lay at the start.
    const QPoint origin = proxy->mapToGlobal(QPoint(0, 0));
    const QPoint start(proxy->width() / 4, proxy->height() / 2);
    quint64 ms = 1000000;
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, origin + at, Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(ms += 20);
        QApplication::sendEvent(proxy, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= 6; ++i) send(QEvent::MouseMove, start - QPoint(50 * i, 0), Qt::LeftButton);
    settle();
    QWebEngineView* next = webView(info, 1);
    ASSERT_NE(next, nullptr) << "the next video never came into view";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !next->page()->isLoading(); }, 30000));
    settle();
    const double held = scroll->contentOffset();
    ASSERT_GT(held, scroll->width());

    QPointingDevice* screen = QTest::createTouchDevice();
    QWindow* on = window->windowHandle();
    const QPoint finger = play::InfoTestAccess::videoOverlay(*info, 1)->shownRegion().boundingRect().center();
    QTest::touchEvent(on, screen).press(1, area->viewport()->mapTo(window, finger));
    for (int i = 1; i <= 6; ++i)
        QTest::touchEvent(on, screen).move(1, area->viewport()->mapTo(window, finger - QPoint(40 * i, 0)));
    EXPECT_EQ(scroll->contentOffset(), held) << "the pages followed the second finger";
    QTest::touchEvent(on, screen).release(1, area->viewport()->mapTo(window, finger - QPoint(240, 0)));
    settle();
    EXPECT_TRUE(scroll->dragging()) << "the second finger ended the first pointer's swipe";

    // The first pointer goes back and, still for a moment, lets go: the pages rest where it says.
    for (int i = 5; i >= 0; --i) send(QEvent::MouseMove, start - QPoint(50 * i, 0), Qt::LeftButton);
    ms += 300;
    send(QEvent::MouseButtonRelease, start, Qt::NoButton);
    settle();
    EXPECT_DOUBLE_EQ(scroll->contentOffset(), scroll->width());
}

// The finger that began a swipe over the video drives it: a second one put down on the video and
// left there when the first lifts neither moves the pages nor decides where they come to rest.
TEST_F(Videos, TheFingerThatBeganASwipeDrivesItToTheEnd) {
    resize(1280, 900);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    QWidget* proxy = web->focusProxy();
    ASSERT_NE(proxy, nullptr);
    ui::PagedScroll* scroll = info->scrollView();
    QPointingDevice* screen = QTest::createTouchDevice();
    QWindow* on = window->windowHandle();
    const QPoint first = proxy->mapTo(window, QPoint(proxy->width() - 40, proxy->height() / 2));
    const QPoint second = proxy->mapTo(window, QPoint(proxy->width() / 2, proxy->height() - 40));
    QTest::touchEvent(on, screen).press(0, first);
    for (int i = 1; i <= 4; ++i) QTest::touchEvent(on, screen).move(0, first - QPoint(60 * i, 0));
    QTest::touchEvent(on, screen).move(0, first - QPoint(300, 0)).press(1, second);
    for (int i = 6; i <= 9; ++i)
        QTest::touchEvent(on, screen).move(0, first - QPoint(60 * i, 0)).stationary(1);
    QTest::touchEvent(on, screen).release(0, first - QPoint(540, 0)).stationary(1);
    for (int i = 1; i <= 6; ++i) QTest::touchEvent(on, screen).move(1, second + QPoint(80 * i, 0));
    QTest::touchEvent(on, screen).release(1, second + QPoint(480, 0));
    settle();
    EXPECT_DOUBLE_EQ(scroll->contentOffset(), 2.0 * scroll->width()) << "the page of the first finger";
}

// What the video's frame does on a click stays inside the player: a link or script of the frame
// cannot take the player's page away from our document, and a window it opens is not made.
TEST_F(Videos, AClickInTheVideoFrameNeitherNavigatesThePlayerAwayNorOpensAWindow) {
    resize(1024, 768);
    play::Info* info = nullptr;
    QWebEngineView* web = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstVideo(info, web));
    // A frame of another origin filling the player, as the video's is: its first click opens a window,
    // the next one sends the top frame elsewhere.
    const QByteArray frame =
        "<body style='margin:0;height:100vh' onload=\"parent.postMessage('ready', '*')\" "
        "onclick=\"parent.postMessage('clicked', '*');"
        "if (!window.opened) { window.opened = 1; window.open('https://127.0.0.1:9/new'); }"
        "else top.location = 'https://127.0.0.1:9/away';\"></body>";
    web->page()->setHtml(
        "<html><body style='margin:0'><script>var ready = 0, clicks = 0;"
        "onmessage = (e) => { if (e.data == 'ready') ready = 1; else ++clicks; };"
        "</script><iframe style='border:0;width:100vw;height:100vh' src='data:text/html," +
            QString::fromLatin1(QUrl::toPercentEncoding(frame)) + "'></iframe></body></html>",
        QUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(web, "ready").toInt() == 1; }, 20000));
    const QUrl document = web->url();
    const auto windows = QApplication::topLevelWidgets().size();
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {}, QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(web, "clicks").toInt() == click; }, 10000));
        QTest::qWait(1500);  // time for a navigation or a window to start
        EXPECT_EQ(web->url(), document) << web->url().toString().toStdString();
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "a window was opened";
        EXPECT_EQ(evaluate(web, "clicks").toInt(), click) << "the player left our document";
    }
}

}  // namespace
}  // namespace lv::test
