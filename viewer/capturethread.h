// The worker thread of one view: queries the newest processed frame of its camera and hands it to
// the GUI thread through one queued signal. It never touches a widget.
#pragma once

#include <QImage>
#include <QMutex>
#include <QThread>

#include <atomic>

class CaptureThread : public QThread {
    Q_OBJECT

  public:
    explicit CaptureThread(QObject* parent = nullptr);

    // All three return at once; they take effect at the next turn of run(). A query in progress
    // still completes (and its frame is emitted, except after stop()).
    void stream();
    void pause();
    void stop();  // the owner follows it with wait() before it closes the camera
    void setIndex(int index);
    // As pause(), and returns only when no library call of this thread is in progress any more,
    // so that the owner may free, open or reconfigure the camera.
    void pauseAndWait();

    int cameraIndex() const { return index.load(std::memory_order_relaxed); }
    bool isStreaming() const { return streaming.load(std::memory_order_relaxed); }

    int id = 0;  // the view this thread feeds, sent back with every frame; set by the owner

  signals:
    // `buffer` (new unsigned char[]) holds the pixels of `img` and belongs to the receiver, who
    // frees it with delete[] after its last use of `img`. `timestamp`: milliseconds since the
    // epoch when the frame had been copied into the buffer.
    void captured(int id, QImage img, unsigned char* buffer, qint64 timestamp);

  protected:
    void run() override;

  private:
    // Written by the GUI thread, read by run(); nothing else is published through them.
    std::atomic<bool> streaming{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<int> index{0};
    QMutex cameraMutex;  // held by run() around its library calls
};
