// The settings dialog against an emulated colour camera on this program's own bus: its form, each
// control reaching the camera (read back through the library's getters), reading the camera back
// into the controls, parameter groups, the language switch, and what it shows without a camera.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <cstdio>
#include <functional>
#include <memory>

#include "VexaCap.h"
#include "bus.h"
#include "camera.h"
#include "camera_options.h"
#include "settingdialog.h"

namespace {

// Moves the dialog's widgets, found by object name, and asks the library what arrived in the
// camera; other tests set the camera through the library and let InitParameter or InitWBGain bring
// the controls up to date. main sets up the emulated bus, the configuration file and the camera,
// then hands over to Qt Test, which calls init before each test to load stored group 0 and build a
// new dialog. The camera, its stored groups and the open library slot are shared by the tests, so
// a test that saves group 0 has to put it back.
std::unique_ptr<vexasim::Bus> bus;
// Global like the bus, so that both outlive the application and the test object; main releases
// them once the tests are done.
std::shared_ptr<vexasim::Camera> camera;

constexpr int CAMERA = 0;     // the library slot of the emulated camera
constexpr int NO_CAMERA = 9;  // a slot nobody opened

// Starts at -1, which no test expects, so a call that fails without writing shows up as a wrong
// gamma.
double gamma_of() {
    double v = -1;
    CameraGetGamma(CAMERA, &v);
    return v;
}

// T is deduced from the getter's pointer argument, so one helper serves the int, bool and double
// getters. A failing getter prints a warning and gives T{}, that is 0 or false; it is the caller's
// comparison that passes or fails the test.
template <typename T>
T got(int (*getter)(int, T*), int index = CAMERA) {
    T v{};
    if (getter(index, &v) != 0) qWarning("getter failed");
    return v;
}

// The labels that show a slider's value.
const QStringList VALUE_LABELS = {"lblGamm",      "lblContrast", "lblSaturation", "lblBlack",
                                  "lblGain",      "lblExposure", "lblTarget",     "lblRedGain",
                                  "lblGreenGain", "lblBlueGain", "leFrameSpeed"};

// 0 while anti-flicker is off, when the getter fails.
int anti_flicker() {
    // Does not go through got, because a failing getter is an ordinary answer here, meaning off,
    // and would print a warning each time. Otherwise 1 stands for "50Hz" and 2 for "60Hz".
    int v = 0;
    return CameraGetAntiFlicker(CAMERA, &v) == 0 ? v : 0;
}

// The defaults of -1 become int(-1 * 100) = -100 in a comparison, below the sliders' minimum of 0,
// so gains that were not filled in cannot match.
struct WBGains {
    double red = -1, green = -1, blue = -1;
};
WBGains wb_gains() {
    WBGains g;
    CameraGetWBGain(CAMERA, &g.red, &g.green, &g.blue);
    return g;
}

// Replaces every text of the context "SettingDialog" by a Chinese one (a few known, the rest
// marked), and nothing of any other context.
class ChineseTranslator : public QTranslator {
  public:
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        // QByteArray compares the text and not the pointers. A null QString tells Qt that this
        // translator has nothing, so it asks the next one and at last falls back to the source
        // text.
        if (QByteArray(context) != "SettingDialog") return QString();
        const QString text = QString::fromUtf8(source);
        if (text == "Setting") return QString::fromUtf8("设置");
        if (text == "Gamma") return QString::fromUtf8("伽马");
        if (text == "Save") return QString::fromUtf8("保存");
        return QString::fromUtf8("中:") + text;
    }
    // No translation data is loaded, so the base class would answer true, and installTranslator
    // returns false for an empty translator, which would fail the test that installs it.
    bool isEmpty() const override { return false; }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, apart from the four it knows by
// name: initTestCase, cleanupTestCase, init and cleanup. The helpers above the slots section are
// therefore not taken for tests. As Q_OBJECT stands in a source file, the moc output has to be
// included at its end.
class SettingDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingDialog> dialog;

    // A missing widget ends the program through qFatal, so callers need no null check. The type
    // may be a base class: QAbstractButton finds check boxes, radio buttons and push buttons
    // alike. It searches the dialog made by init, not one that a test creates itself.
    template <typename T>
    T* find(const char* name) {
        T* w = dialog->findChild<T*>(name);
        if (!w) qFatal("no %s in the dialog", name);
        return w;
    }
    QSlider* slider(const char* name) { return find<QSlider>(name); }
    QString label(const char* name) { return find<QLabel>(name)->text(); }
    bool isChecked(const char* name) { return find<QAbstractButton>(name)->isChecked(); }

    // Every control shows what the camera reports (tone values and the delay as far as their
    // sliders hold them).
    void verifyControlsShowTheCamera() {
        // Hundredths are cut, not rounded: a gamma of 1.237 belongs to slider position 123. A
        // failed QCOMPARE returns from this helper only; the calling test goes on, but is still
        // counted as failed.
        QCOMPARE(slider("hsGamma")->value(), int(gamma_of() * 100));
        QCOMPARE(slider("hsContrast")->value(), int(got(CameraGetContrast) * 100));
        QCOMPARE(slider("hsSaturation")->value(), int(got(CameraGetSaturation) * 100));
        QCOMPARE(slider("hsBlackLevel")->value(), got(CameraGetBlackLevel));
        QCOMPARE(slider("hsAETarget")->value(), got(CameraGetAETarget));
        // One slider step is 100 units of the camera's delay, and the integer division drops the
        // rest: 750 / 100 = 7.
        QCOMPARE(slider("hsFrameSpeed")->value(), got(CameraGetDelay) / 100);
        QCOMPARE(slider("hsGain")->value(), got(CameraGetGain));
        QCOMPARE(slider("hsExposure")->value(), got(CameraGetExposure));
        QCOMPARE(isChecked("chkAutoGain"), got(CameraGetAGC));
        QCOMPARE(isChecked("chkAutoExposure"), got(CameraGetAEC));
        QCOMPARE(isChecked("chkEnhancement"), got(CameraGetEnhancement));
        QCOMPARE(isChecked("chkAWB"), got(CameraGetAWB));
        QCOMPARE(isChecked("cbMirrorX"), got(CameraGetMirrorX));
        QCOMPARE(isChecked("cbMirrorY"), got(CameraGetMirrorY));
        // With a value of 2 or more, both comparisons below ask for an unchecked button.
        const int interpolation = got(CameraGetInterpolation);
        QCOMPARE(isChecked("rbBilinear"), interpolation == 0);
        QCOMPARE(isChecked("rbAdaptive"), interpolation == 1);
        const int mode = got(CameraGetResolutionMode);
        QCOMPARE(isChecked("rbCrop"), mode == 0);
        QCOMPARE(isChecked("rbSkip"), mode == 1);
        QCOMPARE(isChecked("rbBin"), mode == 2);
        const int flicker = anti_flicker();
        QCOMPARE(isChecked("chkAntiFlicker"), flicker != 0);
        // The camera's code is the list index plus 1, so 2 belongs to index 1, "60Hz". While
        // anti-flicker is off the camera names no frequency, and the list may stand anywhere.
        if (flicker) QCOMPARE(find<QComboBox>("cbPowerFreq")->currentIndex(), flicker - 1);
        const WBGains g = wb_gains();
        QCOMPARE(slider("hsRedGain")->value(), int(g.red * 100));
        QCOMPARE(slider("hsGreenGain")->value(), int(g.green * 100));
        QCOMPARE(slider("hsBlueGain")->value(), int(g.blue * 100));
    }

    // Both automatic controls off, so that the gain and exposure sliders drive the camera.
    void manualGainAndExposure() {
        // Clearing a box also puts the camera's present value on its slider, so a test has to call
        // this before it sets the sliders. A box that is already clear emits nothing and changes
        // nothing.
        find<QCheckBox>("chkAutoGain")->setChecked(false);
        find<QCheckBox>("chkAutoExposure")->setChecked(false);
    }

  private slots:
    // The slot is opened once for the whole run. If this check fails, Qt Test does not run the
    // test functions.
    void initTestCase() { QCOMPARE(CameraInit(CAMERA), 0); }
    void cleanupTestCase() { CameraFree(CAMERA); }

    // Loading the stored group undoes what the previous test changed in the camera, but not what
    // it saved. cameraIndex is set before the two Init calls, since they read the camera of that
    // slot.
    void init() {
        // The camera starts each test from its stored group 0, the dialog as the main window
        // shows it.
        QCOMPARE(CameraLoadParameter(CAMERA, 0), 0);
        dialog = std::make_unique<SettingDialog>();
        dialog->cameraIndex = CAMERA;
        dialog->InitParameter();
        dialog->InitWBGain();
    }
    // Destroys the dialog before the next init loads the camera again, so that no old control is
    // left that could send its value.
    void cleanup() { dialog.reset(); }

    // Uses a dialog of its own, because the one from init already shows the camera's values, while
    // this test is about the form as it stands before any reading: initial slider positions, empty
    // value labels, no interpolation or resolution button chosen.
    void formHasItsControlsInOrder() {
        SettingDialog fresh;
        QCOMPARE(fresh.cameraIndex, 0);
        QCOMPARE(fresh.windowTitle(), QString("Setting"));
        auto* tabs = fresh.findChild<QTabWidget*>("tabWidget");
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString("Sensor"));
        QCOMPARE(fresh.layout()->sizeConstraint(), QLayout::SetFixedSize);
        int left, top, right, bottom;
        fresh.layout()->getContentsMargins(&left, &top, &right, &bottom);
        QCOMPARE(QVector<int>({left, top, right, bottom}), QVector<int>({5, 5, 5, 5}));

        const QStringList titles = {"Image Enhancement", "Exposure",   "White Balance",
                                    "Frame Control",     "B2RGB Mode", "Resolution Mode",
                                    "Parameter"};
        // The page's layout must hold exactly the titled group boxes, in this order. A spacer or
        // an additional box changes the count and fails before the loop.
        QLayout* page = tabs->widget(0)->layout();
        QVERIFY(page);
        QCOMPARE(page->count(), titles.size());
        for (int k = 0; k < titles.size(); ++k) {
            auto* box = qobject_cast<QGroupBox*>(page->itemAt(k)->widget());
            QVERIFY(box);
            QCOMPARE(box->title(), titles[k]);
        }

        struct SliderRow {
            const char* name;
            int minimum, maximum, value;
        };
        // The first element names its type, from which the list's type is deduced; the bare braces
        // after it then convert to SliderRow. Tone and white-balance sliders count hundredths, so
        // 30 to 300 for hsGamma means 0.3 to 3.
        for (const SliderRow& s : {SliderRow{"hsGamma", 30, 300, 100},
                                   {"hsContrast", 0, 200, 100},
                                   {"hsSaturation", 0, 200, 100},
                                   {"hsBlackLevel", 0, 255, 0},
                                   {"hsGain", 0, 255, 16},
                                   {"hsExposure", 1, 4000, 8},
                                   {"hsAETarget", 0, 255, 0},
                                   {"hsRedGain", 0, 300, 0},
                                   {"hsGreenGain", 0, 300, 0},
                                   {"hsBlueGain", 0, 300, 0},
                                   {"hsFrameSpeed", 0, 10, 0}}) {
            auto* w = fresh.findChild<QSlider*>(s.name);
            QVERIFY2(w, s.name);
            QCOMPARE(w->orientation(), Qt::Horizontal);
            QCOMPARE(QVector<int>({w->minimum(), w->maximum(), w->value()}),
                     QVector<int>({s.minimum, s.maximum, s.value}));
        }
        auto* delay = fresh.findChild<QSlider*>("hsFrameSpeed");
        // The slider has only the positions 0 to 10, and Qt's default page step of 10 would jump
        // from one end to the other.
        QCOMPARE(delay->singleStep(), 1);
        QCOMPARE(delay->pageStep(), 1);

        struct ButtonRow {
            const char* name;
            const char* text;
            bool checked;
        };
        // Captions are compared letter by letter, "Flicker Avoidence" and "Hamiton" included,
        // because the source text is also the key by which a translator finds them. A changed
        // caption needs its translation entry changed with it.
        for (const ButtonRow& b : {ButtonRow{"chkEnhancement", "Enable Enhancement", false},
                                   {"chkAutoGain", "Auto Gain", true},
                                   {"chkAutoExposure", "Auto Exposure", true},
                                   {"chkAntiFlicker", "Flicker Avoidence", false},
                                   {"chkAWB", "AWB", false},
                                   {"btnWB", "One Push WB", false},
                                   {"cbMirrorX", "Mirror X", false},
                                   {"cbMirrorY", "Mirror Y", false},
                                   {"cbHighspeed", "HighSpeed", false},
                                   {"rbBilinear", "Bilinear", false},
                                   {"rbAdaptive", "Adaptive", false},
                                   {"rbHaminton", "Hamiton", false},
                                   {"rbCrop", "Cropping", false},
                                   {"rbSkip", "Skipping", false},
                                   {"rbBin", "Binning", false},
                                   {"rdParam0", "Group 0", true},
                                   {"rdParam1", "Group 1", false},
                                   {"btnDefault", "Default", false},
                                   {"btnSaveParam", "Save", false}}) {
            auto* w = fresh.findChild<QAbstractButton*>(b.name);
            QVERIFY2(w, b.name);
            QCOMPARE(w->text(), QString(b.text));
            QCOMPARE(w->isChecked(), b.checked);
        }
        // The automatic controls are on, so their sliders start disabled.
        QVERIFY(!fresh.findChild<QSlider*>("hsGain")->isEnabled());
        QVERIFY(!fresh.findChild<QSlider*>("hsExposure")->isEnabled());

        for (auto [name, text] : {std::pair{"label_4", "Gamma"},
                                  {"label_5", "Contrast"},
                                  {"labelSaturation", "Saturation"},
                                  {"lblBlackLevel", "Black Level"},
                                  {"labelTarget", "AE Target"},
                                  {"label_3", "Red Gain"},
                                  {"label_6", "Green Gain"},
                                  {"label_7", "Blue Gain"},
                                  {"label_17", "Frame Delay"}}) {
            auto* w = fresh.findChild<QLabel*>(name);
            QVERIFY2(w, name);
            QCOMPARE(w->text(), QString(text));
        }
        // The labels that show values stay empty until a camera has been read or a slider moved,
        // so the form must not bring any text for them.
        for (const char* name :
             {"lblGamm", "lblContrast", "lblSaturation", "lblBlack", "lblGain", "lblExposure",
              "lblTarget", "lblRedGain", "lblGreenGain", "lblBlueGain", "leFrameSpeed"}) {
            auto* w = fresh.findChild<QLabel*>(name);
            QVERIFY2(w, name);
            QVERIFY2(w->text().isEmpty(), name);
        }
        for (const char* name :
             {"lblGamm", "lblContrast", "lblSaturation", "lblGain", "lblExposure"})
            QCOMPARE(fresh.findChild<QLabel*>(name)->minimumWidth(), 20);
        // The order of the entries carries meaning: the index plus 1 goes to the camera, so
        // swapping the two would send the wrong frequency.
        auto* freq = fresh.findChild<QComboBox*>("cbPowerFreq");
        QCOMPARE(freq->count(), 2);
        QCOMPARE(freq->itemText(0), QString("50Hz"));
        QCOMPARE(freq->itemText(1), QString("60Hz"));
    }

    // Each slider reaches its library setter; the value label shows what was sent.
    void eachSliderReachesTheCamera() {
        // Under automatic control the gain and exposure sliders are held and send nothing, so
        // their rows would fail without this.
        manualGainAndExposure();
        // The getter is stored as a function, as it may only be called after the slider has moved.
        // It returns double for each row, so that whole numbers and fractions share one
        // comparison.
        struct Row {
            const char* slider;
            int value;
            std::function<double()> camera;
            double expected;
            const char* label;
            QString shown;
        };
        // Each value has to differ from where the slider stands, because setValue with the present
        // position emits no signal and the setter would not be reached. The number sent and the
        // text shown can differ in scale: position 7 of hsFrameSpeed sends 700 but shows "7".
        const Row rows[] = {
            {"hsGamma", 45, gamma_of, 0.45, "lblGamm", "0.45"},
            {"hsContrast", 150, [] { return got(CameraGetContrast); }, 1.5, "lblContrast", "1.5"},
            {"hsSaturation", 7, [] { return got(CameraGetSaturation); }, 0.07, "lblSaturation",
             "0.07"},
            {"hsBlackLevel", 12, [] { return double(got(CameraGetBlackLevel)); }, 12, "lblBlack",
             "12"},
            {"hsGain", 40, [] { return double(got(CameraGetGain)); }, 40, "lblGain", "40"},
            {"hsExposure", 333, [] { return double(got(CameraGetExposure)); }, 333, "lblExposure",
             "333"},
            {"hsAETarget", 100, [] { return double(got(CameraGetAETarget)); }, 100, "lblTarget",
             "100"},
            {"hsRedGain", 250, [] { return wb_gains().red; }, 2.5, "lblRedGain", "2.5"},
            {"hsGreenGain", 75, [] { return wb_gains().green; }, 0.75, "lblGreenGain", "0.75"},
            {"hsBlueGain", 5, [] { return wb_gains().blue; }, 0.05, "lblBlueGain", "0.05"},
            {"hsFrameSpeed", 7, [] { return double(got(CameraGetDelay)); }, 700, "leFrameSpeed",
             "7"},
        };
        for (const Row& r : rows) {
            slider(r.slider)->setValue(r.value);
            // qFuzzyCompare allows for the rounding of a division by 100. Its tolerance is
            // relative and does not work against 0, so a new row should not expect 0.
            QVERIFY2(qFuzzyCompare(r.camera(), r.expected), r.slider);
            QCOMPARE(label(r.label), r.shown);
        }
        // Each white-balance slider sent all three gains as the sliders stood.
        const WBGains g = wb_gains();
        // The blue slider moved last, so red and green still hold here only if its call passed on
        // their slider positions as well.
        QVERIFY(qFuzzyCompare(g.red, 2.5) && qFuzzyCompare(g.green, 0.75) &&
                qFuzzyCompare(g.blue, 0.05));
        // A gain of one digit is padded to the field width.
        slider("hsRedGain")->setValue(100);
        QCOMPARE(label("lblRedGain"), QString(" 1"));
    }

    // Clicks the buttons with the mouse rather than calling setChecked, so that clicked is emitted
    // as well as toggled, as when a user presses them.
    void checkBoxesAndRadioButtonsReachTheCamera() {
        struct Row {
            const char* button;
            std::function<int()> camera;
            int expected;
        };
        // Within a group of radio buttons each row expects another value than the row before left
        // behind. After rbHaminton has set 2, rbAdaptive must bring 1, so a click that does
        // nothing is noticed. The checks after the loop count on chkAWB, cbMirrorX and cbHighspeed
        // still being on.
        const Row rows[] = {
            {"chkEnhancement", [] { return int(got(CameraGetEnhancement)); }, 1},
            {"cbMirrorX", [] { return int(got(CameraGetMirrorX)); }, 1},
            {"cbMirrorY", [] { return int(got(CameraGetMirrorY)); }, 1},
            {"cbHighspeed", [] { return int(got(CameraGetHighspeed)); }, 1},
            {"chkAWB", [] { return int(got(CameraGetAWB)); }, 1},
            {"rbHaminton", [] { return got(CameraGetInterpolation); }, 2},
            {"rbAdaptive", [] { return got(CameraGetInterpolation); }, 1},
            {"rbBilinear", [] { return got(CameraGetInterpolation); }, 0},
            {"rbBin", [] { return got(CameraGetResolutionMode); }, 2},
            {"rbCrop", [] { return got(CameraGetResolutionMode); }, 0},
            {"rbSkip", [] { return got(CameraGetResolutionMode); }, 1},
        };
        for (const Row& r : rows) {
            // Radio buttons are left out of the clearing click, since clicking the chosen button
            // of an exclusive group does not uncheck it.
            auto* button = find<QAbstractButton>(r.button);
            // A box that is already checked is cleared first, so that the click sets it.
            if (button->isCheckable() && button->isChecked() &&
                !qobject_cast<QRadioButton*>(button))
                QTest::mouseClick(button, Qt::LeftButton);
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY2(button->isChecked(), r.button);
            QVERIFY2(r.camera() == r.expected, r.button);
        }
        // Unchecking goes to the camera too; automatic white balance holds the gain sliders.
        QVERIFY(!slider("hsRedGain")->isEnabled() && !slider("hsBlueGain")->isEnabled());
        QTest::mouseClick(find<QCheckBox>("chkAWB"), Qt::LeftButton);
        QVERIFY(!got(CameraGetAWB));
        QVERIFY(slider("hsRedGain")->isEnabled() && slider("hsGreenGain")->isEnabled() &&
                slider("hsBlueGain")->isEnabled());
        QTest::mouseClick(find<QCheckBox>("cbMirrorX"), Qt::LeftButton);
        QVERIFY(!got(CameraGetMirrorX));
        QTest::mouseClick(find<QCheckBox>("cbHighspeed"), Qt::LeftButton);
        QVERIFY(!got(CameraGetHighspeed));
    }

    // Plays the automatic control by setting the gain through the library behind the dialog's
    // back. That way the camera's value and the slider's differ, and it can be seen which of the
    // two wins.
    void autoGainHoldsTheSliderAndHandsOverItsValue() {
        find<QCheckBox>("chkAutoGain")->setChecked(true);
        QVERIFY(got(CameraGetAGC));
        QCOMPARE(CameraSetGain(CAMERA, 77), 0);  // where the automatic control has got to
        // Moves to 31 if the slider already stands at 30, because setting the same position emits
        // no signal and would prove nothing.
        slider("hsGain")->setValue(slider("hsGain")->value() == 30 ? 31 : 30);
        QCOMPARE(got(CameraGetGain), 77);  // the slider is held: nothing reached the camera

        // On switching off, the dialog has to take 77 from the camera. Sending the slider's 30 or
        // 31 instead would make the brightness jump at the moment the user takes over.
        find<QCheckBox>("chkAutoGain")->setChecked(false);
        QVERIFY(!got(CameraGetAGC));
        QCOMPARE(slider("hsGain")->value(), 77);
        QCOMPARE(label("lblGain"), QString("77"));
        QCOMPARE(got(CameraGetGain), 77);
        QVERIFY(slider("hsGain")->isEnabled());
        slider("hsGain")->setValue(120);
        QCOMPARE(got(CameraGetGain), 120);

        find<QCheckBox>("chkAutoGain")->setChecked(true);
        QVERIFY(got(CameraGetAGC));
        QVERIFY(!slider("hsGain")->isEnabled());
    }

    // Follows the course of the gain test: the held slider must not disturb the 222 set through
    // the library, switching off brings 222 to the slider and its label, and from then on the
    // slider drives the camera.
    void autoExposureHoldsTheSliderAndHandsOverItsValue() {
        find<QCheckBox>("chkAutoExposure")->setChecked(true);
        QVERIFY(got(CameraGetAEC));
        QCOMPARE(CameraSetExposure(CAMERA, 222), 0);
        slider("hsExposure")->setValue(slider("hsExposure")->value() == 50 ? 51 : 50);
        QCOMPARE(got(CameraGetExposure), 222);

        find<QCheckBox>("chkAutoExposure")->setChecked(false);
        QVERIFY(!got(CameraGetAEC));
        QCOMPARE(slider("hsExposure")->value(), 222);
        QCOMPARE(label("lblExposure"), QString("222"));
        QVERIFY(slider("hsExposure")->isEnabled());
        slider("hsExposure")->setValue(1000);
        QCOMPARE(got(CameraGetExposure), 1000);
    }

    // The check box is what sends the frequency; the list only holds the choice for the next time
    // the box is checked. Hence "60Hz", index 1, gives 0 while the box is clear and 2 once it is
    // checked, and going back to "50Hz" shows up as 1 only after clearing and checking again.
    void antiFlickerSendsTheChosenFrequency() {
        auto* box = find<QCheckBox>("chkAntiFlicker");
        auto* freq = find<QComboBox>("cbPowerFreq");
        QVERIFY(!box->isChecked());
        freq->setCurrentIndex(1);  // "60Hz"
        QCOMPARE(anti_flicker(), 0);
        box->setChecked(true);
        QCOMPARE(anti_flicker(), 2);
        freq->setCurrentIndex(0);  // choosing alone sends nothing
        QCOMPARE(anti_flicker(), 2);
        box->setChecked(false);
        QCOMPARE(anti_flicker(), 0);
        box->setChecked(true);
        QCOMPARE(anti_flicker(), 1);

        // Read back: 2 selects "60Hz" and checks the box.
        box->setChecked(false);
        // Set through the library while the list stands at "50Hz" and the box is clear, so
        // InitParameter has to change both controls.
        QCOMPARE(CameraSetAntiFlicker(CAMERA, 2), 0);
        dialog->InitParameter();
        QVERIFY(box->isChecked());
        QCOMPARE(freq->currentIndex(), 1);
    }

    // InitParameter moves the sliders, and a moved slider sends its position to the camera.
    // Reading therefore also writes, and whatever is finer than a slider step is lost in the
    // camera as well.
    void readingTheCameraRewritesWhatTheControlsShow() {
        // A delay of 750 shows as 7 and goes back as 700.
        slider("hsFrameSpeed")->setValue(0);
        // The slider was put to 0 first so that the reading has to move it. Had it stood at 7
        // already, no signal would be emitted and the camera would keep 750.
        QCOMPARE(CameraSetDelay(CAMERA, 750), 0);
        dialog->InitParameter();
        QCOMPARE(slider("hsFrameSpeed")->value(), 7);
        QCOMPARE(label("leFrameSpeed"), QString("7"));
        QCOMPARE(got(CameraGetDelay), 700);

        // Tone values to hundredths.
        QCOMPARE(CameraSetGamma(CAMERA, 1.237), 0);
        QCOMPARE(CameraSetContrast(CAMERA, 0.5), 0);
        dialog->InitParameter();
        // 1.237 * 100 = 123.7 is cut to 123, and 123 / 100 = 1.23 is what the camera then holds.
        QCOMPARE(slider("hsGamma")->value(), 123);
        QCOMPARE(label("lblGamm"), QString("1.23"));
        QVERIFY(qFuzzyCompare(gamma_of(), 1.23));
        QCOMPARE(slider("hsContrast")->value(), 50);

        // Interpolation 5 shows as "Hamiton"; readout mode 2 as "Binning".
        QCOMPARE(CameraSetInterpolation(CAMERA, 5), 0);
        QCOMPARE(CameraSetResolutionMode(CAMERA, 2), 0);
        dialog->InitParameter();
        QVERIFY(isChecked("rbHaminton"));
        QVERIFY(isChecked("rbBin"));
        QCOMPARE(got(CameraGetInterpolation), 5);  // radio buttons are not written back

        // Automatic controls off in the camera: the sliders are free.
        QCOMPARE(CameraSetAGC(CAMERA, false), 0);
        // The dialog never saw this 55, so the slider can only get it by reading the camera.
        QCOMPARE(CameraSetGain(CAMERA, 55), 0);
        dialog->InitParameter();
        QVERIFY(!isChecked("chkAutoGain"));
        QVERIFY(slider("hsGain")->isEnabled());
        QCOMPARE(slider("hsGain")->value(), 55);
        // Covers the controls this test did not set, and confirms that camera and sliders agree
        // after the writing back.
        verifyControlsShowTheCamera();
    }

    // The gains go the same way as the tone values: 2.999 * 100 = 299.9 is cut to 299, and the
    // moved sliders send 2.99 back. Cutting also keeps the 2.999 below the slider's maximum of
    // 300.
    void whiteBalanceGainsReadBackRoundedDown() {
        QCOMPARE(CameraSetWBGain(CAMERA, 1.237, 0.5, 2.999), 0);
        dialog->InitWBGain();
        QCOMPARE(slider("hsRedGain")->value(), 123);
        QCOMPARE(slider("hsGreenGain")->value(), 50);
        QCOMPARE(slider("hsBlueGain")->value(), 299);
        const WBGains g = wb_gains();
        QVERIFY(qFuzzyCompare(g.red, 1.23) && qFuzzyCompare(g.green, 0.5) &&
                qFuzzyCompare(g.blue, 2.99));
        // One push reads the gains back afterwards.
        QCOMPARE(CameraSetWBGain(CAMERA, 2.0, 1.0, 0.5), 0);
        // The sliders still stand at 123, 50 and 299. They reach 200, 100 and 50 only if the
        // button's handler reads the camera once the push is done.
        QTest::mouseClick(find<QPushButton>("btnWB"), Qt::LeftButton);
        QCOMPARE(slider("hsRedGain")->value(), 200);
        QCOMPARE(slider("hsGreenGain")->value(), 100);
        QCOMPARE(slider("hsBlueGain")->value(), 50);
    }

    // The selected radio button decides both which group a click loads and which group "Save"
    // writes. A group must therefore be selected before the settings are changed, as selecting it
    // afterwards would load the stored values over them.
    void parameterGroupsSaveAndLoadThroughTheDialog() {
        // "Group 1" loads group 1 into the camera and the controls.
        QTest::mouseClick(find<QRadioButton>("rdParam1"), Qt::LeftButton);
        QVERIFY(isChecked("rdParam1"));
        verifyControlsShowTheCamera();

        // Distinctive settings, saved with "Group 1" selected.
        manualGainAndExposure();
        // Values that group 0 does not have, so that a load which does nothing cannot pass for a
        // correct one.
        slider("hsGamma")->setValue(200);
        slider("hsContrast")->setValue(60);
        slider("hsBlackLevel")->setValue(9);
        slider("hsGain")->setValue(33);
        slider("hsFrameSpeed")->setValue(3);
        QTest::mouseClick(find<QRadioButton>("rbAdaptive"), Qt::LeftButton);
        QTest::mouseClick(find<QRadioButton>("rbCrop"), Qt::LeftButton);
        QTest::mouseClick(find<QPushButton>("btnSaveParam"), Qt::LeftButton);

        // "Group 0" loads group 0, whose values differ, and shows them.
        QTest::mouseClick(find<QRadioButton>("rdParam0"), Qt::LeftButton);
        QVERIFY(qFuzzyCompare(gamma_of(), 1.0));
        // Group 1 was saved with mode 0. If group 0 had the same mode, finding 0 again after the
        // next load would show nothing.
        QVERIFY(got(CameraGetResolutionMode) != 0);
        QCOMPARE(slider("hsGamma")->value(), 100);
        verifyControlsShowTheCamera();

        // "Group 1" brings back every saved value, in the camera and in the controls.
        QTest::mouseClick(find<QRadioButton>("rdParam1"), Qt::LeftButton);
        // The saved positions come back in the camera's units: 200 as 2.0, 60 as 0.6 and a frame
        // delay of 3 as 300.
        QVERIFY(qFuzzyCompare(gamma_of(), 2.0));
        QVERIFY(qFuzzyCompare(got(CameraGetContrast), 0.6));
        QCOMPARE(got(CameraGetBlackLevel), 9);
        QCOMPARE(got(CameraGetGain), 33);
        QCOMPARE(got(CameraGetDelay), 300);
        QCOMPARE(got(CameraGetInterpolation), 1);
        QCOMPARE(got(CameraGetResolutionMode), 0);
        QCOMPARE(slider("hsGamma")->value(), 200);
        QCOMPARE(slider("hsGain")->value(), 33);
        QCOMPARE(slider("hsFrameSpeed")->value(), 3);
        QVERIFY(isChecked("rbAdaptive"));
        QVERIFY(isChecked("rbCrop"));
        verifyControlsShowTheCamera();

        // Saving with "Group 0" selected writes group 0 and leaves group 1 alone.
        QTest::mouseClick(find<QRadioButton>("rdParam0"), Qt::LeftButton);
        slider("hsGamma")->setValue(80);
        QTest::mouseClick(find<QPushButton>("btnSaveParam"), Qt::LeftButton);
        // Loads through the library and not by a click, so the stored groups are checked without
        // the dialog taking part. Its controls are then out of step with the camera until
        // InitParameter runs.
        QCOMPARE(CameraLoadParameter(CAMERA, 1), 0);
        QVERIFY(qFuzzyCompare(gamma_of(), 2.0));
        QCOMPARE(CameraLoadParameter(CAMERA, 0), 0);
        QVERIFY(qFuzzyCompare(gamma_of(), 0.8));
        // Group 0 back as it was, for the other tests.
        dialog->InitParameter();
        // "Group 0" is still the selected button, so the save goes there. Gamma moves from 80 to
        // 100 and is sent before "Save" is clicked; later tests expect 1.0 from this group.
        slider("hsGamma")->setValue(100);
        QTest::mouseClick(find<QPushButton>("btnSaveParam"), Qt::LeftButton);
    }

    void languageSwitchRetranslatesAndKeepsTheValues() {
        // A value other than the starting one, so that a retranslation which reset the label or
        // the slider would be noticed.
        slider("hsGamma")->setValue(45);
        ChineseTranslator chinese;
        QVERIFY(QCoreApplication::installTranslator(&chinese));
        dialog->switchLanguage();
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("设置"));
        QCOMPARE(label("label_4"), QString::fromUtf8("伽马"));
        QCOMPARE(find<QPushButton>("btnSaveParam")->text(), QString::fromUtf8("保存"));
        // The mark in front shows that the text was looked up in the context "SettingDialog" under
        // exactly this source text.
        QCOMPARE(find<QRadioButton>("rbHaminton")->text(), QString::fromUtf8("中:Hamiton"));
        QCOMPARE(find<QGroupBox>("gbWhiteBalance")->title(), QString::fromUtf8("中:White Balance"));
        QCOMPARE(find<QTabWidget>("tabWidget")->tabText(0), QString::fromUtf8("中:Sensor"));
        // Values and the frequencies are not texts to translate.
        QCOMPARE(label("lblGamm"), QString("0.45"));
        QCOMPARE(find<QComboBox>("cbPowerFreq")->itemText(1), QString("60Hz"));

        // With the translator gone the source texts have to return, so switchLanguage must look
        // each text up by its source and not by what the widget shows at the moment.
        QVERIFY(QCoreApplication::removeTranslator(&chinese));
        dialog->switchLanguage();
        QCOMPARE(dialog->windowTitle(), QString("Setting"));
        QCOMPARE(label("label_4"), QString("Gamma"));
        QCOMPARE(find<QRadioButton>("rbHaminton")->text(), QString("Hamiton"));
        QCOMPARE(label("lblGamm"), QString("0.45"));
    }

    // The viewer's Chinese translation has every text of the dialog.
    void chineseTranslationCoversTheDialog() {
        QTranslator chinese;
        // The compiled translation must lie in the directory "lang" beside the test program; load
        // adds the suffix .qm itself.
        QVERIFY(chinese.load(QCoreApplication::applicationDirPath() + "/lang/lumaview_zh_CN"));
        QVERIFY(QCoreApplication::installTranslator(&chinese));
        dialog->switchLanguage();
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("设置"));
        QCOMPARE(find<QTabWidget>("tabWidget")->tabText(0), QString::fromUtf8("传感器"));
        // Every caption shows Chinese characters; the value labels show values.
        const auto chinese_text = [](const QString& text) {
            // One character from U+4E00 to U+9FFF, the block of common Chinese characters, is
            // enough, so a caption may keep Latin parts such as an abbreviation.
            return text.contains(QRegularExpression("[\\x{4e00}-\\x{9fff}]"));
        };
        // Names are collected and judged only after the translator has been removed, since a
        // failing check returns at once and would skip the switch back. It also lets one run name
        // every caption that lacks a translation.
        QStringList untranslated;
        // Buttons without text are passed over, such as the scroll buttons that Qt's tab bar makes
        // for itself.
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (!b->text().isEmpty() && !chinese_text(b->text())) untranslated << b->objectName();
        for (QGroupBox* g : dialog->findChildren<QGroupBox*>())
            if (!chinese_text(g->title())) untranslated << g->objectName();
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (!VALUE_LABELS.contains(l->objectName()) && !chinese_text(l->text()))
                untranslated << l->objectName();
        QVERIFY(QCoreApplication::removeTranslator(&chinese));
        dialog->switchLanguage();
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(", ")));
        QCOMPARE(dialog->windowTitle(), QString("Setting"));
    }

    // With no camera every call fails: the controls show the fallback values, and a control the
    // user moves shows them again, as the camera has nothing else.
    void withoutACameraTheControlsShowTheFallbacks() {
        // A second dialog on an unopened slot; the one made by init stays on the camera and must
        // not be affected.
        SettingDialog none;
        none.cameraIndex = NO_CAMERA;
        none.InitParameter();
        none.InitWBGain();
        auto* gamma = none.findChild<QSlider*>("hsGamma");
        QCOMPARE(gamma->value(), 100);
        // The tone label shows the bare number, while the gain label further down is padded to two
        // characters and reads " 0".
        QCOMPARE(none.findChild<QLabel*>("lblGamm")->text(), QString("1"));
        QCOMPARE(none.findChild<QSlider*>("hsAETarget")->value(), 90);
        QCOMPARE(none.findChild<QSlider*>("hsGain")->value(), 1);
        QVERIFY(none.findChild<QCheckBox*>("chkEnhancement")->isChecked());
        QVERIFY(none.findChild<QCheckBox*>("chkAutoGain")->isChecked());
        QVERIFY(none.findChild<QRadioButton*>("rbSkip")->isChecked());
        QVERIFY(none.findChild<QRadioButton*>("rbBilinear")->isChecked());
        QCOMPARE(none.findChild<QLabel*>("lblRedGain")->text(), QString(" 0"));
        QCOMPARE(none.findChild<QSlider*>("hsBlueGain")->value(), 0);

        // The setter fails, the dialog reads the gamma again, that fails too, and the fallback of
        // 1.0 puts the slider back to 100.
        gamma->setValue(150);
        QCOMPARE(gamma->value(), 100);
        QCOMPARE(none.findChild<QLabel*>("lblGamm")->text(), QString("1"));
        auto* agc = none.findChild<QCheckBox*>("chkAutoGain");
        // Clearing the box fails in the same way, and the fallback for automatic gain is on, so
        // the box checks itself again and the gain slider stays disabled.
        agc->setChecked(false);
        QVERIFY(agc->isChecked());
        QVERIFY(!none.findChild<QSlider*>("hsGain")->isEnabled());
        // The camera's own dialog was not touched.
        QVERIFY(qFuzzyCompare(gamma_of(), 1.0));
    }

    // A value the library refuses (gain 0; the slider starts at 0) leaves the slider on the
    // camera's value instead of one the camera does not have.
    void aRefusedValueShowsTheCamerasValueAgain() {
        manualGainAndExposure();
        // Puts a known, accepted gain in the camera first, so that the value shown after the
        // refusal can be told from the slider's own 0.
        slider("hsGain")->setValue(40);
        QCOMPARE(got(CameraGetGain), 40);
        slider("hsGain")->setValue(0);
        QCOMPARE(got(CameraGetGain), 40);
        QCOMPARE(slider("hsGain")->value(), 40);
        QCOMPARE(label("lblGain"), QString("40"));
        verifyControlsShowTheCamera();
    }
};

// Qt's offscreen platform never frees the screen it creates (nor what hangs off it).
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its plain C name, hence extern "C", and ignores
    // leaks whose call stack passes through the named library. In a build without the sanitizer
    // nothing calls it.
    return "leak:libqoffscreen.so\n";
}

// The order of the set-up matters: the bus provides the directory for the configuration file, the
// camera provides the ids written into it, and the file is complete before the camera is plugged
// in. The library is first called from initTestCase, when all of this stands. A set-up step that
// fails ends the program with status 2.
int main(int argc, char** argv) {
    vexasim::ensure_preloaded(argc, argv);
    setenv("VEXAUSB_CONF", "", 1);  // exists before the bus, which fixes the environment
    bus = std::make_unique<vexasim::Bus>();
    const std::string config_path = bus->root_dir() + "/vexausb.conf";
    // Fills in the variable reserved above; its value could not be known earlier, as the path lies
    // in the bus's own directory.
    setenv("VEXAUSB_CONF", config_path.c_str(), 1);
    vexasim::CameraOptions options;
    std::string error;
    if (!vexasim::parse_camera_text("VXU3-040C", options, error)) return 2;
    camera = std::make_shared<vexasim::Camera>(options);
    std::FILE* f = std::fopen(config_path.c_str(), "w");
    if (!f) return 2;
    // The ids come from the camera object, so the entry stays right if another model is chosen
    // above. They are written as four hexadecimal digits each, between the VPD tags.
    std::fprintf(f, "<VPD>\n0x%04X 0x%04X camera\n</VPD>\n", camera->vendor_id(),
                 camera->product_id());
    // Closing flushes the buffered text; until then the file may still be empty for a reader.
    std::fclose(f);
    bus->plug(camera);
    int result = 0;
    {
        // The inner block ends the application and the test object before the camera and the bus
        // are released. The application comes first in it, because widgets cannot be created
        // without one.
        QApplication app(argc, argv);
        SettingDialogTest test;
        // qExec returns 0 when no test failed, and that number becomes the exit status.
        result = QTest::qExec(&test, argc, argv);
    }
    // Released here and not left to the destruction of globals after main, whose order against the
    // globals of other source files is not fixed.
    camera.reset();
    bus.reset();
    return result;
}

#include "settingdialog_test.moc"
