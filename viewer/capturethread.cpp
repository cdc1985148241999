// The capture thread of one view.
#include "capturethread.h"

#include <QDateTime>

#include "VexaCap.h"

namespace {
constexpr int FORMAT_RGB = VEXACAP_FORMAT_COLOR;  // 3 bytes a pixel, rows without padding
}

CaptureThread::CaptureThread(QObject* parent) : QThread(parent) {}

void CaptureThread::stream() {
    streaming.store(true, std::memory_order_relaxed);
}

void CaptureThread::pause() {
    streaming.store(false, std::memory_order_relaxed);
}

void CaptureThread::stop() {
    // Stop first: run() looks at stopRequested before streaming.
    stopRequested.store(true, std::memory_order_relaxed);
    streaming.store(false, std::memory_order_relaxed);
}

void CaptureThread::setIndex(int cameraIndex) {
    index.store(cameraIndex, std::memory_order_relaxed);
}

void CaptureThread::pauseAndWait() {
    pause();
    // run() looks at the flag again once it holds the mutex: after this, it makes no call until
    // stream().
    QMutexLocker wait_for_call(&cameraMutex);
}

void CaptureThread::run() {
    while (!stopRequested.load(std::memory_order_relaxed)) {
        if (!streaming.load(std::memory_order_relaxed)) {
            QThread::usleep(1000);
            continue;
        }
        QMutexLocker calls(&cameraMutex);
        if (!streaming.load(std::memory_order_relaxed)) continue;
        const int camera = index.load(std::memory_order_relaxed);
        int width = 0, height = 0, size = 0;
        // Asked on every frame, so that a resolution change made meanwhile applies at once.
        if (CameraGetImageSize(camera, &width, &height) != 0 ||
            CameraGetImageBufferSize(camera, &size, FORMAT_RGB) != 0 || width <= 0 || height <= 0 ||
            size != width * height * 3) {
            pause();
            continue;
        }
        unsigned char* buffer = new unsigned char[size_t(size)];
        if (CameraQueryImage(camera, buffer, &size, FORMAT_RGB) != 0) {
            delete[] buffer;
            pause();
            continue;
        }
        if (stopRequested.load(std::memory_order_relaxed)) {
            delete[] buffer;
            break;
        }
        const QImage image(buffer, width, height, 3 * width, QImage::Format_RGB888);
        const qint64 timestamp = QDateTime::currentMSecsSinceEpoch();
        emit captured(id, image, buffer, timestamp);
    }
}
