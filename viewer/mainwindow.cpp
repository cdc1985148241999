// The viewer's main window.
#include "mainwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QStatusBar>

#include "VexaCap.h"
#include "aboutdialog.h"
#include "capturethread.h"
#include "iocontrol.h"
#include "settingdialog.h"
#include "ui_mainwindow.h"

#ifndef LUMAVIEW_DATA_DIR
// The two paths are defined as a pair: a build that sets LUMAVIEW_DATA_DIR has to set
// LUMAVIEW_DATA_FROM_BIN as well.
#define LUMAVIEW_DATA_DIR "/usr/local/share/lumaview"
#define LUMAVIEW_DATA_FROM_BIN "../share/lumaview"
#endif

namespace {
constexpr double ZOOM_STEP = 1.2;
const char TRANSLATION[] = "lumaview_zh_CN";
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow) {
    ui->setupUi(this);
    setWindowIcon(QIcon(":/icon/app"));

    settingDialog = new SettingDialog(this);
    settingDialog->hide();
    aboutDialog = new AboutDialog(this);
    aboutDialog->hide();
    ioDialog = new IOControl(this);
    ioDialog->hide();

    activeView = 0;
    for (int id = 0; id < 2; ++id) {
        ViewState& v = views[id];
        v.scene = new QGraphicsScene(this);
        v.thread = new CaptureThread(this);
        v.thread->id = id;
        // The window lives in the GUI thread, so a signal emitted from the capture thread is
        // queued and process() runs where touching the scene is allowed.
        connect(v.thread, &CaptureThread::captured, this, &MainWindow::process);
    }
    ui->gvMain->setScene(views[0].scene);
    ui->gvSecond->setScene(views[1].scene);
    ui->splitter->setOrientation(Qt::Horizontal);
    languageState = 1;

    fpsTimer = new QTimer(this);
    connect(fpsTimer, &QTimer::timeout, this, &MainWindow::updateFps);
    // One second, so the frames counted between two ticks are the frame rate itself.
    fpsTimer->start(1000);

    centreLabel = new QLabel(this);
    centreLabel->setAlignment(Qt::AlignHCenter);
    statusBar()->addWidget(centreLabel, 0);
    fpsLabel = new QLabel(tr("fps:0.00"), this);
    fpsLabel->setIndent(3);
    fpsLabel->setAlignment(Qt::AlignRight);
    fpsLabel->setMinimumSize(fpsLabel->sizeHint());
    statusBar()->addWidget(fpsLabel, 1);

    for (int id = 0; id < 2; ++id) {
        deviceBoxes[id] = new QComboBox(this);
        resolutionBoxes[id] = new QComboBox(this);
        ui->toolBar->addWidget(deviceBoxes[id]);
        ui->toolBar->addWidget(resolutionBoxes[id]);
    }

    // Filled before their signals are connected: construction opens no camera.
    int count = 0;
    CameraGetCount(&count);
    // Row 0 is the placeholder, so camera i sits in row i + 1; deviceChange1() and deviceChange2()
    // subtract the one again.
    for (QComboBox* box : deviceBoxes) box->addItem("Select...");
    for (int i = 0; i < count; ++i) {
        char serial[256] = {}, name[256] = {};
        CameraGetName(i, serial, name);
        for (QComboBox* box : deviceBoxes) box->addItem(QString::fromLocal8Bit(name));
    }

    using Changed = void (QComboBox::*)(int);
    // The typed pointer picks the int overload where QComboBox has several signals of this name.
    const Changed changed = &QComboBox::currentIndexChanged;
    connect(deviceBoxes[0], changed, this, &MainWindow::deviceChange1);
    connect(resolutionBoxes[0], changed, this, &MainWindow::resolutionChange1);
    connect(deviceBoxes[1], changed, this, &MainWindow::deviceChange2);
    connect(resolutionBoxes[1], changed, this, &MainWindow::resolutionChange2);

    connect(ui->action_Play, &QAction::triggered, this, &MainWindow::streamVideo);
    connect(ui->action_Stop, &QAction::triggered, this, &MainWindow::pauseVideo);
    connect(ui->action_Save, &QAction::triggered, this, &MainWindow::saveImage);
    connect(ui->actionExit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->actionZoom_In, &QAction::triggered, this, &MainWindow::zoomIn);
    connect(ui->actionZoom_Out, &QAction::triggered, this, &MainWindow::zoomOut);
    connect(ui->actionReset, &QAction::triggered, this, &MainWindow::resetView);
    connect(ui->action_Setting, &QAction::triggered, this, &MainWindow::openSetting);
    connect(ui->actionIO_Control, &QAction::triggered, this, &MainWindow::openIOControl);
    connect(ui->actionEnglish_Chinese, &QAction::triggered, this, &MainWindow::switchlanguage);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::aboutMe);
}

// The threads must have ended before the widgets go. After a normal close this call finds the work
// done and returns.
MainWindow::~MainWindow() {
    shutDown();
    delete ui;
}

QGraphicsView* MainWindow::graphicsView(int id) const {
    return id == 0 ? ui->gvMain : ui->gvSecond;
}

// Takes ownership of buffer, which img may point into, so each path out has to delete it exactly
// once. The mask keeps the view number at 0 or 1.
void MainWindow::process(int id, QImage img, unsigned char* buffer, qint64 timestamp) {
    ViewState& v = views[id & 1];
    if (shutDownDone) {  // a frame still queued when the window closed
        delete[] buffer;
        return;
    }
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - timestamp;
    // A frame 150 ms old is still shown, one of 151 ms is dropped. This lets the window catch up
    // when frames queue faster than it can draw them.
    if (age >= STALE_AGE_MS) {
        ++v.droppedCount;
        delete[] buffer;
        return;
    }
    // removeItem() hands the item back to the caller, so it has to be deleted here; the scene then
    // holds one picture at a time.
    if (v.pixmapItem) {
        v.scene->removeItem(v.pixmapItem);
        delete v.pixmapItem;
    }
    v.pixmapItem = v.scene->addPixmap(QPixmap::fromImage(img));  // copies the pixels
    v.scene->setSceneRect(0, 0, img.width(), img.height());
    img = QImage();  // the buffer goes now: nothing may point into it
    delete[] buffer;
    ++v.frameCount;
    // Sent for frames really shown, not for dropped ones.
    emit frameShown(id & 1);
}

// The camera index has to be set before the two Init calls, which read that camera into the
// controls.
void MainWindow::openSetting() {
    settingDialog->show();
    settingDialog->cameraIndex = views[activeView].cameraIndex;
    settingDialog->InitParameter();
    settingDialog->InitWBGain();
}

void MainWindow::openIOControl() {
    ioDialog->show();
    ioDialog->setCameraIndex(views[activeView].cameraIndex);
}

void MainWindow::saveImage() {
    const QString name =
        QString("snapshot-%1.bmp").arg(QDateTime::currentDateTime().toString("yyyyMMddhhmmss"));
    const QString file = QFileDialog::getSaveFileName(this, tr("Save image to file"), name,
                                                      tr("Images (*.bmp *.jpg *.png)"));
    // An empty name means the user cancelled.
    if (file.isEmpty()) return;
    if (!saveImageTo(file))
        statusBar()->showMessage(tr("Could not save the picture to %1").arg(file), 5000);
}

// Saves the pixmap of the item, so the zoom of the view has no effect on the file.
bool MainWindow::saveImageTo(const QString& fileName) {
    const ViewState& v = views[activeView];
    return v.pixmapItem && v.pixmapItem->pixmap().save(fileName);
}

// Does not wait for the thread, unlike pauseAndWait(), which the camera and resolution changes
// use.
void MainWindow::pauseVideo() {
    views[activeView].thread->pause();
}

// The counters start afresh so that the time spent paused does not drag the average down; an fps
// of 0 makes updateFps() take its next count unsmoothed.
void MainWindow::streamVideo() {
    ViewState& v = views[activeView];
    v.frameCount = 0;
    v.droppedCount = 0;
    v.fps = 0;
    v.thread->start();  // does nothing while it runs
    v.thread->stream();
}

void MainWindow::updateFps() {
    for (ViewState& v : views) {
        // Smoothing: a rate of 20 and 30 new frames give 0.6 * 20 + 0.4 * 30 = 24. From 0 the
        // count is taken as it is, so the display does not creep up from nothing.
        v.fps = v.fps == 0 ? float(v.frameCount) : float(0.6 * v.fps + 0.4 * v.frameCount);
        v.frameCount = 0;
    }
    // Each arg() fills the lowest number left, so the last one, activeView, lands in %5 although
    // that stands first in the text.
    fpsLabel->setText(
        tr("Active Camera %5 | Camera 0 fps: %1 dropped: %2 | Camera 1 fps: %3 dropped: %4")
            .arg(double(views[0].fps), 0, 'f', 2)
            .arg(views[0].droppedCount)
            .arg(double(views[1].fps), 0, 'f', 2)
            .arg(views[1].droppedCount)
            .arg(activeView));
    // Cleared after the text is built, so the figures shown are the drops since the previous tick.
    for (ViewState& v : views) v.droppedCount = 0;
}

void MainWindow::aboutMe() {
    aboutDialog->show();
}

// Multiplies the scale the view already has: two steps in give 1.2 * 1.2 = 1.44, and one step out
// undoes one step in.
void MainWindow::scaleActiveView(double factor) {
    graphicsView(activeView)->scale(factor, factor);
}

void MainWindow::zoomIn() {
    scaleActiveView(ZOOM_STEP);
}

void MainWindow::zoomOut() {
    scaleActiveView(1 / ZOOM_STEP);
}

void MainWindow::resetView() {
    graphicsView(activeView)->resetTransform();
}

QStringList MainWindow::translationFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    // A program in /usr/local/bin gives /usr/local/share/lumaview/lang here, so an installation
    // moved as a whole still finds its texts when the relative path is the default.
    return {program + "/lang", QDir::cleanPath(program + "/" LUMAVIEW_DATA_FROM_BIN "/lang"),
            QStringLiteral(LUMAVIEW_DATA_DIR "/lang"), QDir::currentPath() + "/lang"};
}

// The translator is installed or removed first, because retranslateUi looks each text up at the
// moment it is called. The frame rate label follows at the next updateFps().
void MainWindow::switchlanguage() {
    QCoreApplication::removeTranslator(&translator);
    if (languageState == 1) {
        for (const QString& folder : translationFolders())
            if (translator.load(TRANSLATION, folder)) break;
        QCoreApplication::installTranslator(&translator);
        languageState = 2;
    } else {
        languageState = 1;
    }
    ui->retranslateUi(this);
    settingDialog->switchLanguage();
    aboutDialog->switchLanguage();
    ioDialog->switchLanguage();
}

// The thread is paused, and the pause awaited, before the size changes, so no capture is under way
// during the switch. deviceChange() also triggers this when it refills the resolution box.
void MainWindow::resolutionChange(int index, int viewid) {
    ViewState& v = views[viewid];
    v.thread->pauseAndWait();
    CameraSetResolution(v.cameraIndex, index, nullptr, nullptr);
    v.thread->stream();
}

void MainWindow::deviceChange(int index, int viewid) {
    ViewState& v = views[viewid];
    v.thread->pauseAndWait();
    // An index of -1 means no camera, which both views may have at once, so it is exempt from this
    // test.
    if (index != -1 && index == views[1 - viewid].cameraIndex) {
        QMessageBox::information(this, "Warn", "Camera is in use.", QMessageBox::Ok);
        return;
    }
    if (index == v.cameraIndex) return;
    CameraFree(v.cameraIndex);
    CameraInit(index);
    CameraLoadParameter(index, 0);
    CameraLoadParameter(index, 0);
    // Set before the resolution box is touched: emptying and filling it emits currentIndexChanged,
    // and resolutionChange() then works on v.cameraIndex.
    v.cameraIndex = index;
    v.thread->setIndex(index);

    QComboBox* box = resolutionBoxes[viewid];
    // Row 0 is removed as many times as there were rows at the start, since the rest move up each
    // time.
    for (int n = box->count(); n > 0; --n) box->removeItem(0);
    int count = 0;
    CameraGetResolutionCount(index, &count);
    for (int i = 0; i < count; ++i) {
        int width = 0, height = 0;
        CameraGetResolution(index, i, &width, &height);
        // The first item added to the empty box becomes the current one, which calls
        // resolutionChange(0, viewid). That selects resolution 0 and calls the thread's stream(),
        // which this method does not do itself.
        box->addItem(QString("%1x%2").arg(width).arg(height));
    }
}

void MainWindow::resolutionChange1(int index) {
    resolutionChange(index, 0);
}

// Picking a device also makes its view the active one. Row 1 becomes camera 0, and the placeholder
// in row 0 becomes -1.
void MainWindow::deviceChange1(int index) {
    activeView = 0;
    deviceChange(index - 1, 0);
}

// Resolution rows have no placeholder, so the row is the library's index as it stands. The active
// view stays as it was.
void MainWindow::resolutionChange2(int index) {
    resolutionChange(index, 1);
}

void MainWindow::deviceChange2(int index) {
    activeView = 1;
    deviceChange(index - 1, 1);
}

// Connected through its name by setupUi, so renaming it or the action breaks the link.
void MainWindow::on_actionWindow_Switch_triggered() {
    activeView = 1 - activeView;
}

void MainWindow::shutDown() {
    if (shutDownDone) return;
    // Set before the queued frames are delivered below, so that process() frees their buffers and
    // leaves the scene alone.
    shutDownDone = true;
    for (ViewState& v : views) {
        v.thread->stop();
        v.thread->wait();
    }
    // Frames queued before the threads ended still carry buffers: process() frees them.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The cameras are freed only now that both threads have ended and can no longer capture from
    // them.
    for (ViewState& v : views) {
        CameraFree(v.cameraIndex);
        v.cameraIndex = -1;
    }
}

// The window object outlives its closing, so the cameras are released here and not left to the
// destructor.
void MainWindow::closeEvent(QCloseEvent* event) {
    shutDown();
    QMainWindow::closeEvent(event);
}
