// Runs the viewer's main window on the cameras attached (under vexasim-run: emulated ones),
// opens camera 0 in the left view and camera 1 in the right one, streams both for a few
// seconds, prints the status line of every second and the frame rates both views held, and
// saves a picture of the window. Usage: viewer_screenshot OUTPUT.png [SECONDS]
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <cstdio>

#include <QGraphicsPixmapItem>
#include <QGraphicsView>

#include "VexaCap.h"
#include "mainwindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(lumaview);
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_screenshot OUTPUT.png [SECONDS]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::max(2, atoi(argv[2])) : 6;

    MainWindow window;
    window.resize(1100, 700);
    window.show();
    if (window.deviceBox(0)->count() < 3) {
        std::fprintf(stderr, "viewer_screenshot: two cameras needed, %d found\n",
                     window.deviceBox(0)->count() - 1);
        return 1;
    }
    for (int view = 0; view < 2; ++view) {
        window.deviceBox(view)->setCurrentIndex(view + 1);  // makes the view active
        window.streamVideo();
        // The cameras' stored exposure is short: 8 ms, as a user would set in the settings
        // dialog, brings the test picture up.
        const int camera = window.view(view).cameraIndex;
        double unit_ms = 1;
        CameraGetExposureUnit(camera, &unit_ms);
        CameraSetExposure(camera, std::max(1, int(8 / unit_ms)));
    }

    // The first second's figure is the raw count; the smoothed figures of the later ones are
    // what both views hold.
    int ticks = 0;
    double sum[2] = {0, 0};
    int samples = 0;
    int shown[2] = {0, 0};  // frames shown from second 2 on
    QObject::connect(&window, &MainWindow::frameShown, [&](int view) {
        if (ticks >= 2) ++shown[view];
    });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ++ticks;
        std::printf("%2d s  %s\n", ticks, qPrintable(window.fpsText()->text()));
        std::fflush(stdout);
        if (ticks >= 3) {
            for (int view = 0; view < 2; ++view) sum[view] += window.view(view).fps;
            ++samples;
        }
        if (ticks < seconds) return;
        sampler.stop();
        // Zoomed out until each whole frame fits its view, as with the Zoom Out button.
        for (int view = 0; view < 2; ++view) {
            if (window.currentView() != view) window.on_actionWindow_Switch_triggered();
            QGraphicsView* gv = window.graphicsView(view);
            const QGraphicsPixmapItem* item = window.view(view).pixmapItem;
            while (item && gv->transform().m11() * item->pixmap().width() > gv->viewport()->width())
                window.zoomOut();
        }
        QApplication::processEvents();
        const bool saved = window.grab().save(output);
        std::printf("mean of the status figures from second 3 on: camera 0 %.2f, camera 1 %.2f\n",
                    samples ? sum[0] / samples : 0.0, samples ? sum[1] / samples : 0.0);
        std::printf("frames shown a second from second 2 on: camera 0 %.2f, camera 1 %.2f\n",
                    shown[0] / double(ticks - 2), shown[1] / double(ticks - 2));
        std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(output));
        window.close();
        app.exit(saved ? 0 : 1);
    });
    // Sampled just after the window's own once-a-second update.
    QTimer::singleShot(1050, [&] { sampler.start(1000); });
    return app.exec();
}
