// The settings dialog: each control drives its library function at once; InitParameter() and
// InitWBGain() read the camera back into the controls.
#include "settingdialog.h"

#include <QSignalBlocker>

#include "VexaCap.h"
#include "ui_settingdialog.h"

namespace {

QString hundredths(int v) {
    return QString::number(v * 0.01);
}
QString wb_gain_text(double gain) {
    return QString("%1").arg(gain, 2);
}

}  // namespace

SettingDialog::SettingDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SettingDialog) {
    ui->setupUi(this);
    ui->cbPowerFreq->addItem("50Hz");
    ui->cbPowerFreq->addItem("60Hz");
}

SettingDialog::~SettingDialog() {
    delete ui;
}

// A setter that failed leaves its control showing a value the camera does not have: show the
// camera's values again. Failures while reading the camera back do not start another read.
void SettingDialog::refreshOnFailure(int result) {
    if (result == 0 || reading) return;
    InitParameter();
    InitWBGain();
}

void SettingDialog::on_hsGamma_valueChanged(int value) {
    const int result = CameraSetGamma(cameraIndex, value * 0.01);
    ui->lblGamm->setText(hundredths(value));
    refreshOnFailure(result);
}

void SettingDialog::on_hsContrast_valueChanged(int value) {
    const int result = CameraSetContrast(cameraIndex, value * 0.01);
    ui->lblContrast->setText(hundredths(value));
    refreshOnFailure(result);
}

void SettingDialog::on_hsSaturation_valueChanged(int value) {
    const int result = CameraSetSaturation(cameraIndex, value * 0.01);
    ui->lblSaturation->setText(hundredths(value));
    refreshOnFailure(result);
}

void SettingDialog::on_hsBlackLevel_valueChanged(int value) {
    const int result = CameraSetBlackLevel(cameraIndex, value);
    ui->lblBlack->setText(QString::number(value));
    refreshOnFailure(result);
}

// The gain and exposure sliders follow the automatic controls while those are on; only the user's
// own moves reach the camera.
void SettingDialog::on_hsGain_valueChanged(int value) {
    const int result = ui->hsGain->isEnabled() ? CameraSetGain(cameraIndex, value) : 0;
    ui->lblGain->setText(QString::number(value));
    refreshOnFailure(result);
}

void SettingDialog::on_hsExposure_valueChanged(int value) {
    const int result = ui->hsExposure->isEnabled() ? CameraSetExposure(cameraIndex, value) : 0;
    ui->lblExposure->setText(QString::number(value));
    refreshOnFailure(result);
}

void SettingDialog::on_hsAETarget_valueChanged(int value) {
    const int result = CameraSetAETarget(cameraIndex, value);
    ui->lblTarget->setText(QString::number(value));
    refreshOnFailure(result);
}

int SettingDialog::sendWBGain() {
    return CameraSetWBGain(cameraIndex, ui->hsRedGain->value() * 0.01,
                           ui->hsGreenGain->value() * 0.01, ui->hsBlueGain->value() * 0.01);
}

void SettingDialog::on_hsRedGain_valueChanged(int value) {
    const int result = sendWBGain();
    ui->lblRedGain->setText(wb_gain_text(value * 0.01));
    refreshOnFailure(result);
}

void SettingDialog::on_hsGreenGain_valueChanged(int value) {
    const int result = sendWBGain();
    ui->lblGreenGain->setText(wb_gain_text(value * 0.01));
    refreshOnFailure(result);
}

void SettingDialog::on_hsBlueGain_valueChanged(int value) {
    const int result = sendWBGain();
    ui->lblBlueGain->setText(wb_gain_text(value * 0.01));
    refreshOnFailure(result);
}

void SettingDialog::on_hsFrameSpeed_valueChanged(int value) {
    ui->leFrameSpeed->setText(QString::number(value));
    refreshOnFailure(CameraSetDelay(cameraIndex, value * 100));
}

void SettingDialog::on_chkEnhancement_toggled(bool on) {
    refreshOnFailure(CameraSetEnhancement(cameraIndex, on));
}

// Switching automatic gain off hands the value it had reached to the slider, which is still
// disabled then and so sends nothing.
void SettingDialog::on_chkAutoGain_toggled(bool on) {
    if (!on) {
        int gain = 1;
        if (CameraGetGain(cameraIndex, &gain) != 0) gain = 1;
        ui->lblGain->setText(QString::number(gain));
        ui->hsGain->setValue(gain);
    }
    const int result = CameraSetAGC(cameraIndex, on);
    ui->hsGain->setEnabled(!on);
    refreshOnFailure(result);
}

void SettingDialog::on_chkAutoExposure_toggled(bool on) {
    if (!on) {
        int exposure = 1;
        if (CameraGetExposure(cameraIndex, &exposure) != 0) exposure = 1;
        ui->lblExposure->setText(QString::number(exposure));
        ui->hsExposure->setValue(exposure);
    }
    const int result = CameraSetAEC(cameraIndex, on);
    ui->hsExposure->setEnabled(!on);
    refreshOnFailure(result);
}

// 1 is 50 Hz, 2 is 60 Hz, 0 off; choosing the frequency alone sends nothing.
void SettingDialog::on_chkAntiFlicker_toggled(bool on) {
    refreshOnFailure(
        CameraSetAntiFlicker(cameraIndex, on ? ui->cbPowerFreq->currentIndex() + 1 : 0));
}

void SettingDialog::on_chkAWB_toggled(bool on) {
    ui->hsRedGain->setEnabled(!on);
    ui->hsGreenGain->setEnabled(!on);
    ui->hsBlueGain->setEnabled(!on);
    refreshOnFailure(CameraSetAWB(cameraIndex, on));
}

void SettingDialog::on_cbMirrorX_toggled(bool on) {
    refreshOnFailure(CameraSetMirrorX(cameraIndex, on));
}

void SettingDialog::on_cbMirrorY_toggled(bool on) {
    refreshOnFailure(CameraSetMirrorY(cameraIndex, on));
}

// High speed is not among the values read back: a failure shows the camera's own setting.
void SettingDialog::on_cbHighspeed_toggled(bool on) {
    if (CameraSetHighspeed(cameraIndex, on) == 0) return;
    bool now = false;
    if (CameraGetHighspeed(cameraIndex, &now) == 0 && now != on) {
        const QSignalBlocker blocker(ui->cbHighspeed);
        ui->cbHighspeed->setChecked(now);
    }
}

void SettingDialog::on_btnWB_clicked() {
    CameraOnePushWB(cameraIndex);
    InitWBGain();
}

void SettingDialog::on_rbBilinear_clicked() {
    refreshOnFailure(CameraSetInterpolation(cameraIndex, 0));
}

void SettingDialog::on_rbAdaptive_clicked() {
    refreshOnFailure(CameraSetInterpolation(cameraIndex, 1));
}

void SettingDialog::on_rbHaminton_clicked() {
    refreshOnFailure(CameraSetInterpolation(cameraIndex, 2));
}

void SettingDialog::on_rbCrop_clicked() {
    refreshOnFailure(CameraSetResolutionMode(cameraIndex, 0));
}

void SettingDialog::on_rbSkip_clicked() {
    refreshOnFailure(CameraSetResolutionMode(cameraIndex, 1));
}

void SettingDialog::on_rbBin_clicked() {
    refreshOnFailure(CameraSetResolutionMode(cameraIndex, 2));
}

void SettingDialog::on_rdParam0_clicked() {
    CameraLoadParameter(cameraIndex, 0);
    InitParameter();
    InitWBGain();
}

void SettingDialog::on_rdParam1_clicked() {
    CameraLoadParameter(cameraIndex, 1);
    InitParameter();
    InitWBGain();
}

void SettingDialog::on_btnSaveParam_clicked() {
    CameraSaveParameter(cameraIndex, ui->rdParam0->isChecked() ? 0 : 1);
}

// The button stays in the dialog without an action.
void SettingDialog::on_btnDefault_clicked() {}

// Reading the camera back into the controls. Each control whose value changes fires its handler,
// so the shown values are written back (tone values to hundredths, the delay to hundreds); a
// value the camera does not give shows the fallback in the comment.
void SettingDialog::InitParameter() {
    const bool outer = !reading;
    reading = true;

    double tone = 1.0;  // gamma, contrast, saturation: 1.0
    if (CameraGetGamma(cameraIndex, &tone) != 0) tone = 1.0;
    ui->lblGamm->setText(QString::number(tone));
    ui->hsGamma->setValue(int(tone * 100));
    tone = 1.0;
    if (CameraGetContrast(cameraIndex, &tone) != 0) tone = 1.0;
    ui->lblContrast->setText(QString::number(tone));
    ui->hsContrast->setValue(int(tone * 100));
    tone = 1.0;
    if (CameraGetSaturation(cameraIndex, &tone) != 0) tone = 1.0;
    ui->lblSaturation->setText(QString::number(tone));
    ui->hsSaturation->setValue(int(tone * 100));

    bool on = true;  // enhancement: on
    if (CameraGetEnhancement(cameraIndex, &on) != 0) on = true;
    {
        const QSignalBlocker blocker(ui->chkEnhancement);
        ui->chkEnhancement->setChecked(on);
    }
    on_chkEnhancement_toggled(on);
    on = false;  // automatic white balance: off
    if (CameraGetAWB(cameraIndex, &on) != 0) on = false;
    {
        const QSignalBlocker blocker(ui->chkAWB);
        ui->chkAWB->setChecked(on);
    }
    on_chkAWB_toggled(on);

    int value = 1;  // gain: 1, automatic gain: on
    if (CameraGetGain(cameraIndex, &value) != 0) value = 1;
    ui->lblGain->setText(QString::number(value));
    ui->hsGain->setValue(value);
    on = true;
    if (CameraGetAGC(cameraIndex, &on) != 0) on = true;
    ui->chkAutoGain->setChecked(on);
    ui->hsGain->setEnabled(!on);

    value = 1;  // exposure: 1, automatic exposure: on
    if (CameraGetExposure(cameraIndex, &value) != 0) value = 1;
    ui->lblExposure->setText(QString::number(value));
    ui->hsExposure->setValue(value);
    on = true;
    if (CameraGetAEC(cameraIndex, &on) != 0) on = true;
    ui->chkAutoExposure->setChecked(on);
    ui->hsExposure->setEnabled(!on);

    value = 0;  // black level: 0
    if (CameraGetBlackLevel(cameraIndex, &value) != 0) value = 0;
    ui->hsBlackLevel->setValue(value);
    ui->lblBlack->setText(QString::number(value));

    value = 0;  // delay: 0, shown in hundreds
    if (CameraGetDelay(cameraIndex, &value) != 0) value = 0;
    ui->hsFrameSpeed->setValue(value / 100);
    ui->leFrameSpeed->setText(QString::number(value / 100));

    value = 90;  // AE target: 90
    if (CameraGetAETarget(cameraIndex, &value) != 0) value = 90;
    ui->hsAETarget->setValue(value);
    ui->lblTarget->setText(QString::number(value));

    if (CameraGetMirrorX(cameraIndex, &on) == 0) ui->cbMirrorX->setChecked(on);
    if (CameraGetMirrorY(cameraIndex, &on) == 0) ui->cbMirrorY->setChecked(on);

    value = 0;  // interpolation: 0
    if (CameraGetInterpolation(cameraIndex, &value) != 0) value = 0;
    (value == 0 ? ui->rbBilinear : value == 1 ? ui->rbAdaptive : ui->rbHaminton)->setChecked(true);

    value = 1;  // readout mode: 1
    if (CameraGetResolutionMode(cameraIndex, &value) != 0) value = 1;
    (value == 0 ? ui->rbCrop : value == 1 ? ui->rbSkip : ui->rbBin)->setChecked(true);

    value = 0;  // anti-flicker: 0 (off); 1 and 2 name the mains frequency
    if (CameraGetAntiFlicker(cameraIndex, &value) != 0) value = 0;
    if (value == 0) {
        ui->chkAntiFlicker->setChecked(false);
    } else if (value == 1 || value == 2) {
        ui->cbPowerFreq->setCurrentIndex(value - 1);
        ui->chkAntiFlicker->setChecked(true);
    }

    if (outer) reading = false;
}

// Each slider that changes sends all three gains as the sliders stand, so the camera ends with
// its gains rounded down to hundredths.
void SettingDialog::InitWBGain() {
    const bool outer = !reading;
    reading = true;
    double red = 0, green = 0, blue = 0;
    if (CameraGetWBGain(cameraIndex, &red, &green, &blue) != 0) red = green = blue = 0;
    ui->lblRedGain->setText(wb_gain_text(red));
    ui->lblGreenGain->setText(wb_gain_text(green));
    ui->lblBlueGain->setText(wb_gain_text(blue));
    ui->hsRedGain->setValue(int(red * 100));
    ui->hsGreenGain->setValue(int(green * 100));
    ui->hsBlueGain->setValue(int(blue * 100));
    if (outer) reading = false;
}

void SettingDialog::switchLanguage() {
    ui->retranslateUi(this);
}
