// The viewer against two emulated cameras on this program's own bus: device and resolution
// boxes, streaming, the camera-in-use refusal, stale frames, frame rates, zoom, snapshots, the
// language switch, frame order and the closing order.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "VexaCap.h"
#include "aboutdialog.h"
#include "bus.h"
#include "camera.h"
#include "camera_options.h"
#include "capturethread.h"
#include "iocontrol.h"
#include "mainwindow.h"
#include "request_log.h"
#include "settingdialog.h"

namespace {

// The emulated cameras of this program: a 640 x 480 monochrome one (its RGB output carries the
// camera's frame stamp) and a colour one, both of the line that has start and stop requests.
const char* const CAMERA_TEXTS[] = {"VXU3-030M", "VXU3-040C"};

// Made in main before any camera is plugged in and reset there after the cameras are released. The
// tests share this one bus, so a test that changes it must put it back.
std::unique_ptr<vexasim::Bus> bus;
// Both cameras are given this one log, so their request numbers can be compared with each other.
vexasim::RequestLog request_log;
std::vector<std::shared_ptr<vexasim::Camera>> cameras;
// Runs parallel to cameras: entry i is the id that plugging in cameras[i] returned.
std::vector<int> camera_ids;  // their ids on the bus
std::string config_path;

// Mode "w" empties the file first, so nothing of an earlier test's list remains. With false only
// the outer tags are written, which the viewer must take as no cameras. Call it before building a
// MainWindow that should see the new list.
void write_config(bool with_cameras) {
    std::FILE* f = std::fopen(config_path.c_str(), "w");
    std::fputs("<VPD>\n", f);
    if (with_cameras)
        for (const auto& camera : cameras)
            std::fprintf(f, "0x%04X 0x%04X camera\n", camera->vendor_id(), camera->product_id());
    std::fputs("</VPD>\n", f);
    std::fclose(f);
}

// Closes the next message box that appears, reporting its texts.
struct BoxCloser {
    // Both stay empty until a box is closed, so a test comparing them fails if no box appeared.
    QString title, text;
    // The timer captures this, so the closer must stay alive until it has fired. Arm it before the
    // step that opens the box: that step blocks in the box's own event loop, and the timer fires
    // inside it.
    void arm() {
        QTimer::singleShot(50, [this] { close(); });
    }
    void close() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box yet: look again in 50 ms, for as long as it takes.
        if (!box) return arm();
        title = box->windowTitle();
        text = box->text();
        box->accept();
    }
};

// The frame number the emulated camera wrote into the first four pixels, as a monochrome
// camera's RGB output still shows it.
uint32_t stamp_of(const QImage& image) {
    uint32_t v = 0;
    // Pixel 0 holds the lowest byte. Red values 0x2C, 0x01, 0, 0 give 0x2C + (0x01 << 8) = 300.
    // Red alone is enough because a grey pixel has the same value in all three channels.
    for (int i = 0; i < 4; ++i) v |= uint32_t(qRed(image.pixel(i, 0))) << (8 * i);
    return v;
}

// Takes the larger of the two cameras' newest request numbers, or 0 when neither has a request
// logged.
uint64_t last_request_seq() {
    uint64_t seq = 0;
    for (const auto& camera : cameras) {
        const auto requests = camera->requests();
        if (!requests.empty()) seq = std::max(seq, requests.back().seq);
    }
    return seq;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init before each and cleanup
// after each. The window is new for every test, while the bus and the cameras carry over, which is
// why the unplugging test has to stay last.
class ViewerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    // Row 0 of the box is "Select...", so camera n sits in row n + 1. A failed check here returns
    // from this helper only; the calling test goes on, already marked as failed.
    void open(int view, int camera) {
        window->deviceBox(view)->setCurrentIndex(camera + 1);
        QCOMPARE(window->view(view).cameraIndex, camera);
    }
    // Plays the active view and waits for `frames` frames shown in it.
    void play_until(int view, int frames) {
        // The spy must exist before streaming starts, or the first frames would go uncounted.
        QSignalSpy shown(window.get(), &MainWindow::frameShown);
        window->streamVideo();
        // The count is taken afresh at each poll, and the event loop runs in between so that
        // frames can arrive. Only this view's frames count, as the other view may be streaming
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(std::count_if(shown.begin(), shown.end(),
                                               [view](const QList<QVariant>& a) {
                                                   return a[0].toInt() == view;
                                               }) >= frames,
                                 10000);
    }
    // The window's one-second timer is found by its interval. Left running, it could call for a
    // frame rate update in the middle of a test, and that sets the frame counts back to zero.
    void stop_fps_timer() {
        for (QTimer* t : window->findChildren<QTimer*>())
            if (t->interval() == 1000) t->stop();
    }

  private slots:
    void init() {
        // The list comes first: the window fills its device boxes from it while it is being built.
        write_config(true);
        window = std::make_unique<MainWindow>();
        window->show();
    }
    // Qt Test calls this after a failed test as well, so a window left streaming never meets the
    // next test's window.
    void cleanup() { window.reset(); }

    void device_boxes_list_select_and_every_camera() {
        for (int view = 0; view < 2; ++view) {
            QComboBox* box = window->deviceBox(view);
            // The "Select..." row plus the two cameras.
            QCOMPARE(box->count(), 3);
            QCOMPARE(box->itemText(0), QString("Select..."));
            QVERIFY(box->itemText(1).endsWith("(0)"));
            QVERIFY(box->itemText(2).endsWith("(1)"));
            QCOMPARE(window->resolutionBox(view)->count(), 0);
            QCOMPARE(window->view(view).cameraIndex, -1);
        }
    }

    void icons_and_logo_come_from_the_resources() {
        QVERIFY(window->windowIcon().availableSizes().size() >= 3);  // the multi-size icon
        // A pixmap whose resource is missing has size 0 x 0, so the size check also proves that
        // the resource is there.
        QCOMPARE(QPixmap(":/image/logo").size(), QSize(108, 97));
        for (const char* name :
             {"play", "pause", "save", "zoomin", "zoomout", "view-refresh", "setting", "window"})
            QCOMPARE(QPixmap(QString(":/icon/") + name).size(), QSize(32, 32));
        QVERIFY(!window->findChild<QAction*>("action_Play")->icon().isNull());
    }

    void without_cameras_only_select() {
        // init has already built a window with both cameras listed, so it is replaced after the
        // list has been rewritten.
        window.reset();
        write_config(false);
        window = std::make_unique<MainWindow>();
        for (int view = 0; view < 2; ++view) {
            QCOMPARE(window->deviceBox(view)->count(), 1);
            QCOMPARE(window->deviceBox(view)->itemText(0), QString("Select..."));
            QCOMPARE(window->resolutionBox(view)->count(), 0);
        }
    }

    void picking_a_camera_lists_its_resolutions_and_streams_after_play() {
        open(1, 1);
        // Picking a camera also makes its view the active one, and play_until below depends on
        // that.
        QCOMPARE(window->currentView(), 1);
        const auto& resolutions = cameras[1]->resolutions();
        QComboBox* box = window->resolutionBox(1);
        QCOMPARE(box->count(), int(resolutions.size()));
        for (int i = 0; i < box->count(); ++i)
            QCOMPARE(box->itemText(i),
                     QString("%1x%2").arg(resolutions[i].width).arg(resolutions[i].height));
        // A view has no pixmap item until its first frame is shown.
        QCOMPARE(window->view(1).pixmapItem, nullptr);
        play_until(1, 3);
        QCOMPARE(window->view(1).pixmapItem->pixmap().size(),
                 QSize(resolutions[0].width, resolutions[0].height));

        // Another resolution: the next frames come at that size.
        box->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(window->view(1).pixmapItem->pixmap().size(),
                                  QSize(resolutions[1].width, resolutions[1].height), 10000);

        // "Select..." closes the camera and empties the resolution box.
        window->deviceBox(1)->setCurrentIndex(0);
        QCOMPARE(window->view(1).cameraIndex, -1);
        QCOMPARE(box->count(), 0);
        QCOMPARE(CameraReset(1), 1);  // the slot is empty again
    }

    void a_camera_in_use_is_refused_and_the_view_keeps_its_own() {
        open(0, 0);
        open(1, 1);
        BoxCloser closer;
        closer.arm();
        window->deviceBox(1)->setCurrentIndex(1);  // camera 0, which view 0 shows
        QCOMPARE(closer.title, QString("Warn"));
        QCOMPARE(closer.text, QString("Camera is in use."));
        QCOMPARE(window->view(1).cameraIndex, 1);
        QCOMPARE(window->view(0).cameraIndex, 0);
        // The capture thread must have kept its camera too, not just the view's own record.
        QCOMPARE(window->view(1).thread->cameraIndex(), 1);

        // The camera the view already shows: the view pauses, nothing else changes.
        window->deviceBox(1)->setCurrentIndex(0);
        window->deviceBox(1)->setCurrentIndex(2);
        QCOMPARE(window->view(1).cameraIndex, 1);
        window->streamVideo();
        // Called directly, because setting a combo box to the row it already shows emits no change
        // signal.
        window->deviceChange(1, 1);
        QVERIFY(!window->view(1).thread->isStreaming());
        QCOMPARE(window->view(1).cameraIndex, 1);
        QCOMPARE(window->resolutionBox(1)->count(), int(cameras[1]->resolutions().size()));
    }

    void frames_151_ms_old_are_dropped_150_ms_shown() {
        stop_fps_timer();
        const QSize size(8, 2);
        auto send = [&](qint64 age) {  // true once the clock did not tick during the call
            // The image only wraps this memory. The buffer is handed to process along with it, and
            // nothing here frees it afterwards, whether the frame is shown or dropped.
            auto* buffer = new unsigned char[size.width() * size.height() * 3]();
            const QImage image(buffer, size.width(), size.height(), size.width() * 3,
                               QImage::Format_RGB888);
            // The frame is stamped from this reading, so process sees exactly the given age only
            // if the millisecond does not change before it reads the clock itself.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            window->process(0, image, buffer, now - age);
            return QDateTime::currentMSecsSinceEpoch() == now;
        };
        for (int tries = 0; tries < 100 && !send(150);) ++tries;
        QVERIFY(window->view(0).frameCount >= 1);
        QCOMPARE(window->view(0).droppedCount, 0);
        QCOMPARE(window->view(0).pixmapItem->pixmap().size(), size);
        // Kept to show below that a dropped frame does not count as a shown one.
        const int shown = window->view(0).frameCount;
        // Past the limit a clock tick can only make the frame older, so the result of send does
        // not matter here.
        send(151);
        send(5000);
        QCOMPARE(window->view(0).droppedCount, 2);
        QCOMPARE(window->view(0).frameCount, shown);
    }

    void fps_is_the_raw_count_first_then_smoothed_and_decays() {
        stop_fps_timer();
        auto frames = [&](int view, int n) {
            for (int i = 0; i < n; ++i) {
                auto* buffer = new unsigned char[12]();
                // Two RGB pixels make a row of 6 bytes, two rows 12. The row length has to be
                // passed because QImage otherwise expects rows padded to a multiple of 4 bytes.
                window->process(view, QImage(buffer, 2, 2, 6, QImage::Format_RGB888), buffer,
                                QDateTime::currentMSecsSinceEpoch());
            }
        };
        frames(1, 10);
        window->updateFps();
        // The rate was 0 before, so the 10 frames are taken unsmoothed; smoothing would have given
        // 0.4 * 10 = 4.
        QCOMPARE(window->view(1).fps, 10.0f);
        QCOMPARE(window->view(0).fps, 0.0f);
        // The frames went to view 1, yet view 0 is still reported as active: receiving frames does
        // not change the active view.
        QCOMPARE(window->fpsText()->text(), QString("Active Camera 0 | Camera 0 fps: 0.00 "
                                                    "dropped: 0 | Camera 1 fps: 10.00 dropped: 0"));
        frames(1, 20);
        window->updateFps();
        // 0.6 * 10 + 0.4 * 20 = 14.
        QCOMPARE(window->view(1).fps, float(0.6 * 10 + 0.4 * 20));
        // No frames since the last update, so the rate decays to 0.6 * 14 + 0.4 * 0 = 8.4, shown
        // as 8.40 in the text.
        window->updateFps();
        QCOMPARE(window->view(1).fps, float(0.6 * float(0.6 * 10 + 0.4 * 20)));
        QCOMPARE(window->view(1).frameCount, 0);
        QVERIFY(window->fpsText()->text().contains("Camera 1 fps: 8.40"));
    }

    void zoom_in_out_and_reset() {
        open(1, 1);  // view 1 active
        QGraphicsView* view = window->graphicsView(1);
        window->zoomIn();
        QCOMPARE(view->transform().m11(), 1.2);
        QCOMPARE(window->graphicsView(0)->transform().m11(), 1.0);
        window->zoomIn();
        window->zoomOut();
        // After 1.2 * 1.2 / 1.2 the scale may be off in the last digits; QCOMPARE allows for that
        // with doubles.
        QCOMPARE(view->transform().m11(), 1.2);
        QCOMPARE(view->transform().m22(), 1.2);
        window->zoomOut();
        QCOMPARE(view->transform().m11(), 1.0);
        window->zoomIn();
        window->zoomIn();
        window->resetView();
        QVERIFY(view->transform().isIdentity());
        // Makes view 0 active, so the next zoom must change that view and leave view 1 as it was
        // reset.
        window->on_actionWindow_Switch_triggered();
        window->zoomIn();
        QCOMPARE(window->graphicsView(0)->transform().m11(), 1.2);
        QVERIFY(view->transform().isIdentity());
    }

    void snapshots_take_the_format_of_the_suffix() {
        QTemporaryDir dir;
        QVERIFY(!window->saveImageTo(dir.filePath("none.bmp")));  // nothing shown yet
        open(0, 1);
        play_until(0, 2);
        const QSize size = window->view(0).pixmapItem->pixmap().size();
        // The format is the name QImageReader reports, so "a.jpg" must come back as "jpeg". The
        // magic is the start of the file, read directly so that the content is checked as well as
        // the suffix.
        const struct {
            const char* name;
            QByteArray format, magic;
        } cases[] = {
            {"a.bmp", "bmp", "BM"}, {"a.jpg", "jpeg", "\xFF\xD8\xFF"}, {"a.png", "png", "\x89PNG"}};
        for (const auto& c : cases) {
            const QString path = dir.filePath(c.name);
            QVERIFY(window->saveImageTo(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.read(c.magic.size()), c.magic);
            QImageReader reader(path);
            QCOMPARE(reader.format(), c.format);
            QCOMPARE(reader.size(), size);
        }
        // Without a suffix there is no format to choose, so the save is refused even though a
        // frame is shown.
        QVERIFY(!window->saveImageTo(dir.filePath("no-suffix")));
    }

    void language_switch_twice_restores_english() {
        // These helpers look the texts up at each call, as a language switch replaces them in
        // dialogs that already exist.
        auto settings_tab = [&] {
            return window->settings()->findChild<QTabWidget*>("tabWidget")->tabText(0);
        };
        auto close_text = [&] {
            return window->about()->findChild<QPushButton*>("closeBtn")->text();
        };
        auto play_text = [&] { return window->findChild<QAction*>("action_Play")->text(); };
        QCOMPARE(play_text(), QString("&Play"));
        window->switchlanguage();
        // Each switch toggles between 1, English, and 2, Chinese.
        QCOMPARE(window->language(), 2);
        QCOMPARE(play_text(), QString::fromUtf8("播放(&P)"));
        QCOMPARE(window->about()->windowTitle(), QString::fromUtf8("关于"));
        QCOMPARE(close_text(), QString::fromUtf8("关闭"));
        QCOMPARE(window->settings()->windowTitle(), QString::fromUtf8("设置"));
        QCOMPARE(settings_tab(), QString::fromUtf8("传感器"));
        QCOMPARE(window->ioControl()->windowTitle(), QString::fromUtf8("I/O 控制"));
        window->updateFps();  // texts composed later are Chinese too: the translator stays
        QVERIFY(window->fpsText()->text().startsWith(QString::fromUtf8("当前相机")));
        window->switchlanguage();
        QCOMPARE(window->language(), 1);
        QCOMPARE(play_text(), QString("&Play"));
        QCOMPARE(window->windowTitle(), QString("Bivue"));
        QCOMPARE(window->about()->windowTitle(), QString("Dialog"));
        QCOMPARE(close_text(), QString("Close"));
        QCOMPARE(window->settings()->windowTitle(), QString("Setting"));
        QCOMPARE(settings_tab(), QString("Sensor"));
        QCOMPARE(window->ioControl()->windowTitle(), QString("I/O Control"));
        window->updateFps();
        QVERIFY(window->fpsText()->text().startsWith("Active Camera 0"));
    }

    void the_translation_is_found_from_any_working_directory() {
        QTemporaryDir elsewhere;
        const QString before = QDir::currentPath();
        // The temporary folder is empty, so a translation looked up relative to the working
        // directory would not be found.
        QDir::setCurrent(elsewhere.path());
        window->switchlanguage();
        // Restored before the checks: a failing one returns at once and would leave the process in
        // a folder that is about to be deleted.
        QDir::setCurrent(before);
        QCOMPARE(window->windowTitle(), QString::fromUtf8("Bivue 双相机"));
        QCOMPARE(MainWindow::translationFolders().first(),
                 QCoreApplication::applicationDirPath() + "/lang");
    }

    void frames_of_a_view_come_in_order_and_once() {
        open(0, 0);  // the monochrome camera
        std::vector<uint32_t> stamps;
        // Connected before playing so that no frame is missed. The handler reads the pixmap while
        // the signal is being emitted, which relies on the view already showing the new frame by
        // then.
        const auto connection = connect(window.get(), &MainWindow::frameShown, this, [&](int view) {
            if (view == 0)
                stamps.push_back(stamp_of(window->view(0).pixmapItem->pixmap().toImage()));
        });
        play_until(0, 30);
        window->pauseVideo();
        // The handler refers to the local stamps while its receiver is the test object, which
        // outlives this function, so it is cut off here.
        disconnect(connection);
        QVERIFY(stamps.size() >= 30);
        // Gaps are allowed, since late frames may be dropped: 5, 6, 8 passes, while 5, 5 or 6, 5
        // fails.
        for (size_t i = 1; i < stamps.size(); ++i)
            QVERIFY2(stamps[i] > stamps[i - 1],
                     qPrintable(QString("frame %1 after %2").arg(stamps[i]).arg(stamps[i - 1])));
    }

    void closing_stops_both_threads_before_either_camera_is_freed() {
        open(0, 0);
        open(1, 1);
        // View 1 was opened last and is therefore active. It is played first, then the switch
        // brings view 0 to the front for its turn, so both are streaming at the close.
        play_until(1, 2);
        window->on_actionWindow_Switch_triggered();
        play_until(0, 2);
        // Written from the ending capture threads and read by the test, hence atomic.
        std::atomic<uint64_t> finished_at[2] = {0, 0};
        // The direct connection runs the handler in the ending thread itself, at that moment. A
        // queued one would run only after close had returned, by which time the freeing requests
        // would already be in the log.
        for (int view = 0; view < 2; ++view)
            connect(
                window->view(view).thread, &QThread::finished, this,
                [&finished_at, view] { finished_at[view] = last_request_seq(); },
                Qt::DirectConnection);
        // Drops the requests made while opening and playing, so that a 0xA3 found below belongs to
        // the close.
        for (const auto& camera : cameras) camera->clear_requests();
        window->close();
        QVERIFY(!window->view(0).thread->isRunning());
        QVERIFY(!window->view(1).thread->isRunning());
        // Each camera's last 0xA3 must come after the end of both threads, not just of its own. If
        // they finished at requests 40 and 52, both cameras need a number of at least 53.
        for (const auto& camera : cameras) {
            uint64_t stop_seq = 0;
            for (const auto& r : camera->requests())
                if (r.request == 0xA3) stop_seq = r.seq;
            QVERIFY(stop_seq != 0);  // the camera was freed
            QVERIFY(stop_seq > finished_at[0]);
            QVERIFY(stop_seq > finished_at[1]);
        }
        QCOMPARE(CameraReset(0), 1);
        QCOMPARE(CameraReset(1), 1);
    }

    void capture_thread_pauses_itself_without_a_camera_and_stops_at_once() {
        CaptureThread thread;
        thread.id = 1;
        thread.setIndex(7);  // no camera open there
        QSignalSpy frames(&thread, &CaptureThread::captured);
        // Streaming is switched on before the thread starts, so it tries to capture right away.
        // Nothing here calls for a pause; the thread has to give up by itself.
        thread.stream();
        thread.start();
        QTRY_VERIFY_WITH_TIMEOUT(!thread.isStreaming(), 5000);
        QCOMPARE(frames.count(), 0);
        // stop only asks and wait sees the thread end. A QThread must not be destroyed while it
        // still runs.
        thread.stop();
        QVERIFY(thread.wait(5000));
    }

    void capture_thread_stopped_mid_stream_emits_nothing_more() {
        open(0, 0);
        window->view(0).thread->pauseAndWait();  // the window's own thread stays out of the way
        CaptureThread thread;
        thread.setIndex(0);
        int emitted = 0;
        std::vector<unsigned char*> buffers;
        // The signal is emitted in the capture thread and the receiver lives in the test's thread,
        // so the calls are queued and run here, where plain variables are enough.
        connect(&thread, &CaptureThread::captured, this,
                [&](int id, QImage image, unsigned char* buffer, qint64) {
                    ++emitted;
                    QCOMPARE(id, 0);
                    QCOMPARE(image.size(), QSize(cameras[0]->resolutions()[0].width,
                                                 cameras[0]->resolutions()[0].height));
                    // constBits never detaches the image, so equal pointers show that it still
                    // uses the emitted buffer.
                    QCOMPARE(image.constBits(), buffer);  // no copy
                    // Whoever receives the signal owns the buffer; these are freed at the end of
                    // the test.
                    buffers.push_back(buffer);
                });
        thread.stream();
        thread.start();
        QTRY_VERIFY_WITH_TIMEOUT(emitted >= 2, 10000);
        thread.stop();
        QVERIFY(thread.wait(5000));
        // Delivers what was emitted before the thread ended but is still queued. Without this,
        // such frames would be counted during the wait below and look like new ones.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        const int after_stop = emitted;
        QTest::qWait(100);
        QCOMPARE(emitted, after_stop);
        for (unsigned char* buffer : buffers) delete[] buffer;
    }

    void io_control_follows_the_trigger_and_strobe_rules() {
        open(0, 0);
        IOControl* io = window->ioControl();
        window->openIOControl();
        auto* shot = io->findChild<QPushButton*>("btnTriggerShot");
        auto* mode = io->findChild<QCheckBox*>("cbTriggerMode");
        QVERIFY(!shot->isEnabled());  // continuous capture
        // click acts like a user and emits clicked, which setChecked does not.
        mode->click();
        int snap = 0;
        // Asks the library itself, so the mode must have reached it and not just the check box.
        QCOMPARE(CameraGetSnapMode(0, &snap), 0);
        QCOMPARE(snap, 2);
        QVERIFY(shot->isEnabled());
        shot->click();
        // An empty status means that no error was reported.
        QCOMPARE(io->findChild<QLabel*>("lblStatus")->text(), QString());
        mode->click();
        QVERIFY(!shot->isEnabled());

        // Line 7 is the strobe output while the strobe is on: refused, and the dialog says why.
        auto* strobe = io->findChild<QCheckBox*>("cbEnableStrobe");
        auto* out = io->findChild<QCheckBox*>("cbOut");
        auto* line_hint = io->findChild<QLabel*>("lblLineHint");
        // The strobe may already be on when the dialog opens, so it is clicked only if it is off.
        if (!strobe->isChecked()) strobe->click();
        QVERIFY(strobe->isChecked());
        io->findChild<QSpinBox*>("sbLine")->setValue(7);
        QVERIFY(!out->isEnabled());
        QVERIFY(!io->findChild<QPushButton*>("btnTrigger")->isEnabled());
        QVERIFY(line_hint->text().contains("strobe"));
        strobe->click();
        QVERIFY(!strobe->isChecked());
        QVERIFY(out->isEnabled());
        QVERIFY(line_hint->text().isEmpty());
        out->click();
        QCOMPARE(cameras[0]->gpio() & 0x80, 0x80);
        QVERIFY(out->isChecked());
        out->click();
        QCOMPARE(cameras[0]->gpio() & 0x80, 0);
        QCOMPARE(io->findChild<QLabel*>("lblStatus")->text(), QString());

        // No camera: the library's reason is shown.
        io->setCameraIndex(5);
        QVERIFY(
            io->findChild<QLabel*>("lblStatus")->text().contains("no camera open in that slot"));
        QVERIFY(!mode->isEnabled());
    }

    // Last: the camera comes back as a new USB device.
    void a_camera_unplugged_while_streaming_pauses_its_view_and_the_window_still_closes() {
        open(0, 0);
        open(1, 1);
        play_until(1, 2);
        window->on_actionWindow_Switch_triggered();
        play_until(0, 2);
        bus->unplug(camera_ids[0]);
        QTRY_VERIFY_WITH_TIMEOUT(!window->view(0).thread->isStreaming(), 10000);

        // The other view streams on; Play on the gone camera shows nothing and pauses again.
        QSignalSpy shown(window.get(), &MainWindow::frameShown);
        // View 0 is still active, so this is Play on the unplugged camera.
        window->streamVideo();
        QTRY_VERIFY_WITH_TIMEOUT(!window->view(0).thread->isStreaming(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 3, 10000);
        for (const QList<QVariant>& arguments : shown) QCOMPARE(arguments[0].toInt(), 1);

        // Another resolution for the gone camera, the settings dialog on it, then closing.
        window->resolutionBox(0)->setCurrentIndex(1);
        window->openSetting();
        window->close();
        QVERIFY(!window->view(0).thread->isRunning());
        QVERIFY(!window->view(1).thread->isRunning());
        QCOMPARE(CameraReset(0), 1);  // both slots free again
        QCOMPARE(CameraReset(1), 1);
        // Plugged in again under its old id, and the id returned is stored so that camera_ids
        // still matches the bus.
        camera_ids[0] = bus->plug(cameras[0], camera_ids[0]);
    }
};

// fontconfig keeps its caches to the end of the process; none of that is ours to free.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its plain C name, hence extern "C".
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    vexasim::ensure_preloaded(argc, argv);
    setenv("VEXAUSB_CONF", "", 1);  // exists before the bus, which fixes the environment
    bus = std::make_unique<vexasim::Bus>();
    config_path = bus->root_dir() + "/vexausb.conf";
    // The path lies inside the bus's own folder, so it is known only now; the last argument lets
    // it replace the value set above.
    setenv("VEXAUSB_CONF", config_path.c_str(), 1);
    // Positions follow the order of CAMERA_TEXTS, so camera 0 is the monochrome one and camera 1
    // the colour one. The tests rely on these numbers.
    int position = 0;
    for (const char* text : CAMERA_TEXTS) {
        vexasim::CameraOptions options;
        options.position = position++;
        std::string error;
        if (!vexasim::parse_camera_text(text, options, error)) return 2;
        cameras.push_back(std::make_shared<vexasim::Camera>(options, &request_log));
        camera_ids.push_back(bus->plug(cameras.back()));
    }
    // Kept to the end of the process: the offscreen platform leaks its screen when the
    // application object is destroyed, which would hide the leaks this test looks for.
    static int app_argc = argc;
    static QApplication* app = new QApplication(app_argc, argv);
    // Registers the built-in icons and logo explicitly; resources linked in from a static library
    // are not registered without this.
    Q_INIT_RESOURCE(lumaview);
    int result = 0;
    {
        // The inner block destroys the test object before the cameras and the bus go away.
        ViewerTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    (void)app;
    // The cameras are let go before the bus, and both before the globals are destroyed, while the
    // request log the cameras were given still exists.
    cameras.clear();
    bus.reset();
    return result;
}

#include "viewer_test.moc"
