// The I/O control dialog.
#include "iocontrol.h"

#include "VexaCap.h"
#include "ui_iocontrol.h"

namespace {
constexpr int TRIGGERED = 2;  // snap mode of triggered capture
constexpr int CONTINUOUS = 1;
constexpr int STROBE_LINE = 7;  // the strobe output while the strobe is on
}  // namespace

IOControl::IOControl(QWidget* parent) : QDialog(parent), ui(new Ui::IOControl) {
    ui->setupUi(this);
    updateControls();
}

IOControl::~IOControl() {
    delete ui;
}

// Codes without a case of their own fall to the default and show as a bare number, so the dialog
// still says something about them.
QString IOControl::errorText(int code) {
    switch (code) {
        case VEXACAP_ERROR_INDEX:
            return tr("camera index outside 0 to 255");
        case VEXACAP_ERROR_ARGUMENT:
            return tr("argument not accepted");
        case VEXACAP_ERROR_NO_CAMERA:
            return tr("no camera open in that slot");
        case VEXACAP_ERROR_NO_DEVICE:
            return tr("no USB device, or the device is not reachable");
        case VEXACAP_ERROR_NOT_FOUND:
            return tr("no accepted device found");
        case VEXACAP_ERROR_SLOT_IN_USE:
            return tr("the slot is already in use");
        case VEXACAP_ERROR_NOT_SUPPORTED:
            return tr("not supported by this model or firmware");
        case VEXACAP_ERROR_READ:
            return tr("a control read from the camera failed");
        case VEXACAP_ERROR_WRITE:
            return tr("a control write to the camera failed");
        case VEXACAP_ERROR_IMAGE_SIZE:
            return tr("the image size is not known");
        case VEXACAP_ERROR_TIMEOUT:
            return tr("no frame within the time-out");
        default:
            return tr("error %1").arg(code);
    }
}

// The reason comes from CameraGetLastError, not from result, so call this right after the library
// call it judges. A later success leaves the message standing; it goes only when
// on_btnRefresh_clicked clears it.
bool IOControl::succeeded(int result, const char* call) {
    if (result == 0) return true;
    int code = VEXACAP_ERROR_NONE_YET;
    CameraGetLastError(&code);
    // The two-argument arg() fills %1 and %2 in one pass, so a percent sign inside either text is
    // not taken for a placeholder; the last arg() then fills %3.
    failure = tr("%1 failed: %2 (code %3)").arg(call, errorText(code)).arg(code);
    ui->lblStatus->setText(failure);
    return false;
}

// The index is stored first because the refresh reads the camera through it.
void IOControl::setCameraIndex(int cameraIndex) {
    index = cameraIndex;
    on_btnRefresh_clicked();
}

// retranslateUi puts the form's own texts back, so the status and the labels computed from state
// are set again afterwards. A failure already shown keeps the language it was composed in.
void IOControl::switchLanguage() {
    ui->retranslateUi(this);
    ui->lblStatus->setText(failure);
    updateControls();
}

int IOControl::lineMask() const {
    return 1 << ui->sbLine->value();
}

// The cached state is reset before anything is read, so a read that fails leaves "unknown" behind
// and not the values of the camera shown before.
void IOControl::on_btnRefresh_clicked() {
    failure.clear();
    ui->lblStatus->clear();
    snapMode = 0;
    hasStrobe = strobeOn = false;
    gpio = -1;
    int mode = 0, lines = 0;
    bool flag = false;
    if (succeeded(CameraGetSnapMode(index, &mode), "CameraGetSnapMode")) snapMode = mode;
    // Failure is silent here and the box keeps its last state. Setting the box from code emits no
    // clicked signal, so nothing is written back to the camera.
    if (CameraGetTriggerPolarity(index, &flag) == 0) ui->cbTriggerPolarity->setChecked(flag);
    // Fails without a code on a camera without strobe output; the state is stored all the same.
    hasStrobe = CameraGetStrobe(index, &flag) == 0;
    // The flag still holds the trigger polarity if the strobe read failed, hence the test of
    // hasStrobe first.
    strobeOn = hasStrobe && flag;
    if (hasStrobe && CameraGetStrobePolarity(index, &flag) == 0)
        ui->cbStrobePolarity->setChecked(flag);
    // Skipped without a camera, so that a message from CameraGetSnapMode is not overwritten by a
    // second failure.
    if (index >= 0 && succeeded(CameraGetGPIO(index, &lines), "CameraGetGPIO")) gpio = lines;
    updateControls();
}

// Works from the cached fields alone and makes no library call. The check boxes react to clicked,
// which setChecked does not emit, so this can also put a box back after a refused change without
// running its handler again.
void IOControl::updateControls() {
    const bool open = snapMode != 0;
    ui->lblCamera->setText(open ? tr("Camera %1").arg(index) : tr("No camera in the active view"));
    ui->cbTriggerMode->setEnabled(open);
    ui->cbTriggerMode->setChecked(snapMode == TRIGGERED);
    ui->cbTriggerPolarity->setEnabled(open);
    ui->btnTriggerShot->setEnabled(snapMode == TRIGGERED);
    ui->lblTriggerHint->setText(open && snapMode != TRIGGERED
                                    ? tr("The software trigger works in triggered capture only.")
                                    : QString());

    ui->cbEnableStrobe->setEnabled(hasStrobe);
    ui->cbEnableStrobe->setChecked(strobeOn);
    ui->cbStrobePolarity->setEnabled(hasStrobe);
    ui->lblStrobeHint->setText(open && !hasStrobe ? tr("This camera has no strobe output.")
                                                  : QString());

    const bool known = gpio >= 0;
    const bool strobeLine = strobeOn && ui->sbLine->value() == STROBE_LINE;
    ui->sbLine->setEnabled(known);
    ui->cbOut->setEnabled(known && !strobeLine);
    ui->btnTrigger->setEnabled(known && !strobeLine);
    ui->cbOut->setChecked(known && (gpio & lineMask()));
    QString levels;
    // Highest line first: gpio 9 shows as 00001001, an unknown state as eight dashes.
    for (int line = 7; line >= 0; --line)
        levels += known ? QChar(gpio >> line & 1 ? '1' : '0') : '-';
    ui->lblGpio->setText(tr("Lines 7..0: %1").arg(levels));
    ui->lblLineHint->setText(
        strobeLine ? tr("Line 7 is the strobe output while the strobe is on; switch the strobe "
                        "off to use it.")
                   : QString());
}

void IOControl::on_sbLine_valueChanged(int) {
    updateControls();
}

// The lines are read back after the write, so the box shows the level the camera reports. If
// either call fails, gpio keeps its old value and updateControls() returns the box to it.
void IOControl::on_cbOut_clicked(bool checked) {
    if (succeeded(CameraSetGPIO(index, lineMask(), checked ? lineMask() : 0), "CameraSetGPIO")) {
        int lines = 0;
        if (succeeded(CameraGetGPIO(index, &lines), "CameraGetGPIO")) gpio = lines;
    }
    updateControls();
}

// A pulse on the chosen output line: high, then low.
void IOControl::on_btnTrigger_clicked() {
    if (succeeded(CameraSetGPIO(index, lineMask(), lineMask()), "CameraSetGPIO"))
        succeeded(CameraSetGPIO(index, lineMask(), 0), "CameraSetGPIO");
    // Read even when the pulse failed halfway, since the line may have been left high. The result
    // is tested directly so that the failure already shown stays.
    int lines = 0;
    if (CameraGetGPIO(index, &lines) == 0) gpio = lines;
    updateControls();
}

// snapMode follows only a successful call; otherwise updateControls() undoes the click. The
// software trigger button depends on the same field.
void IOControl::on_cbTriggerMode_clicked(bool checked) {
    if (succeeded(CameraSetSnapMode(index, checked ? TRIGGERED : CONTINUOUS), "CameraSetSnapMode"))
        snapMode = checked ? TRIGGERED : CONTINUOUS;
    updateControls();
}

// The polarity is not cached: the box is set from the camera after the write, which also reverts
// it when the write was refused.
void IOControl::on_cbTriggerPolarity_clicked(bool checked) {
    succeeded(CameraSetTriggerPolarity(index, checked), "CameraSetTriggerPolarity");
    bool polarity = false;
    if (CameraGetTriggerPolarity(index, &polarity) == 0)
        ui->cbTriggerPolarity->setChecked(polarity);
}

void IOControl::on_cbStrobePolarity_clicked(bool checked) {
    succeeded(CameraSetStrobePolarity(index, checked), "CameraSetStrobePolarity");
    bool polarity = false;
    if (CameraGetStrobePolarity(index, &polarity) == 0) ui->cbStrobePolarity->setChecked(polarity);
}

void IOControl::on_cbEnableStrobe_clicked(bool checked) {
    if (succeeded(CameraEnableStrobe(index, checked), "CameraEnableStrobe")) strobeOn = checked;
    updateControls();
}

void IOControl::on_btnTriggerShot_clicked() {
    succeeded(CameraTriggerShot(index), "CameraTriggerShot");
}
