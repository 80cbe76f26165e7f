// Driving qsd-editor from the keyboard on a real X display (a private Xvfb), keys typed through
// XTest: Tab and Shift-Tab move the focus (inside the advanced drawer while it is open), a number
// typed on the main keys or the keypad goes to the focused control with Return or the keypad's
// Enter, BackSpace takes back a digit, Escape drops a number being typed (and, pressed again,
// closes the drawer), the arrows step a value (Shift coarsely, Control finely), Return flips a
// switch, Control-O switches the effect off and on, Control-Z undoes and Control-Shift-Z redoes.
// What each key sequence did is read from the state the editor saves when it closes. Control-T
// shows the other theme and stores it, and the next editor opens in it.
// GoogleTest first: the X headers define macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include "QSDEditorX11Session.h"
#include "QSDPX9Parameters.h"
#include "QSDProperties.h"

#include <map>

namespace {

using qsd::test::EditorProcess;

// PX9's controls in the order Tab visits them (the configuration's order, the power box left
// out): Compression Amount, Attack, Release, Link, Wow/Flutter Amount, Mix, Speed, Phase, Lo-Fi
// Amount, Type, Noise, Crunch, Input Gain, Output Gain, Master Mix.
using P = QSDPX9Parameters;

// Keys (as typeKeys writes them) and the values they leave; parameters not named keep their
// defaults.
struct Sequence {
    const char* what;
    const char* keys;
    std::map<AudioUnitParameterID, float> values;
};

class EditorKeys : public qsd::test::EditorOnX11 {
protected:
    // Opens PX9's editor, types `sequences` in turn (each with the focus cleared at its end, so the
    // next starts from no focus), closes the editor and checks every parameter of the saved state.
    // `pause` lets the editor record an undo state after each sequence.
    void typeIntoOneEditor(const std::vector<Sequence>& sequences, std::chrono::milliseconds pause) {
        const std::string state = path("keys.aupreset");
        EditorProcess editor({"PX9", "--save-state", state}, server->name, mDir);
        const Window window = focusedEditorWindow();
        ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
        std::map<AudioUnitParameterID, std::string> setBy;
        std::map<AudioUnitParameterID, float> expected;
        for (const Sequence& s : sequences) {
            typeKeys(s.keys);
            std::this_thread::sleep_for(pause);
            for (const auto& [id, value] : s.values) {
                setBy[id] = s.what;
                expected[id] = value;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last values reach the effect
        closeAsTheWindowManagerDoes(window);
        ASSERT_EQ(editor.wait(), 0) << qsd::test::readFile(mDir / "err");
        const std::vector<float> saved = qsd::test::px9ParametersInState(state);
        qsd::test::Unit fresh(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
        ASSERT_EQ(saved.size(), (size_t)P::kParameterCount);
        for (AudioUnitParameterID id = 0; id < saved.size(); ++id) {
            const auto wanted = expected.find(id);
            if (wanted == expected.end())
                EXPECT_EQ(saved[id], fresh.get(id)) << "parameter " << id << " changed; no sequence sets it";
            else
                EXPECT_NEAR(saved[id], wanted->second, 1e-4) << "parameter " << id << ": " << setBy[id];
        }
    }
};

TEST_F(EditorKeys, FocusTypingAndArrowsThroughTheWindow) {
    // Each sequence touches its own parameters, so all run in one editor.
    typeIntoOneEditor(
        {
            {"Tab focuses the first control; Return commits", "Tab 3 0 Return Escape", {{P::kCompressionAmount, 30}}},
            {"the keypad's Enter commits like Return",
             "Tab*2 2 period 5 KP_Enter Escape",
             {{P::kCompAttackTimeConstant, 2.5f}}},
            {"Tab commits a typed number on its way out", "Tab*3 3 Tab Escape", {{P::kCompReleaseTimeConstant, 3}}},
            {"Return flips a switch", "Tab*4 Return Escape", {{P::kCompStereoLink, 0}}},
            {"Shift-Tab goes back one", "Tab*6 S-Tab 4 0 Return Escape", {{P::kWowFlutterAmount, 40}}},
            {"Control-arrow steps finely", "Tab*6 C-Down Escape", {{P::kWowFlutterMix, 99.9f}}},
            {"Escape drops the number being typed", "Tab*8 9 0 Escape Return", {}},
            {"the keypad types numbers; Tab stays in the open advanced drawer; Escape twice closes it",
             "Num_Lock C-a Tab*2 KP_Subtract KP_1 KP_2 KP_Decimal KP_5 KP_Enter Num_Lock Escape Escape",
             {{P::kDigitalRefLevel, -12.5f}}},
            {"BackSpace takes back the last digit", "Tab*9 2 5 BackSpace 8 Return Escape", {{P::kLoFiAmount, 28}}},
            {"a minus only first, one decimal point",
             "Tab*11 minus 1 2 period 5 period minus Return Escape",
             {{P::kLoFiNoiseGain, -12.5f}}},
            {"arrows step; Shift, with Control too, goes on to the next coarse step",
             "Tab*12 Up Up C-S-Up Escape",
             {{P::kLoFiCrunch, 10}}},
            {"Delete erases forwards: nothing after the typed number",
             "Tab*13 5 Delete Return Escape",
             {{P::kInputGain, 5}}},
            {"Shift-arrow steps coarsely", "Tab*14 S-Down Escape", {{P::kOutputGain, -1}}},
            {"Shift-Tab from the first control wraps to the last",
             "Tab S-Tab 7 0 Return Escape",
             {{P::kMasterMix, 70}}},
            {"with the effect switched off, Tab focuses nothing",
             "C-o Tab 4 4 Return C-o Escape",
             {{P::kMasterOnOff, 1}}},
        },
        std::chrono::milliseconds(0));
}

TEST_F(EditorKeys, ControlZUndoesAndControlShiftZRedoes) {
    // A pause after each sequence: the editor records an undo state once the values settle.
    typeIntoOneEditor(
        {
            {"the first value typed", "Tab 3 0 Return Escape", {{P::kCompressionAmount, 30}}},
            {"the second value typed", "Tab S-Tab 7 0 Return Escape", {{P::kMasterMix, 70}}},
            {"the second value undone", "C-z", {{P::kMasterMix, 100}}},
            {"the first value undone", "C-z", {{P::kCompressionAmount, 50}}},
            {"the first value redone", "C-S-z", {{P::kCompressionAmount, 30}}},
        },
        std::chrono::milliseconds(1000));
}

// The mean brightness (0 to 255) of what a window shows on the screen.
double brightness(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return -1;
    double sum = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);  // 24-bit true colour
            sum += (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3.0;
        }
    const double mean = sum / (double(image->width) * image->height);
    XDestroyImage(image);
    return mean;
}

// The theme flag an effect initialised now reads from the home folder's settings file.
int storedThemeFlag() {
    qsd::test::Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
    QSDUserInterfaceSettings settings{};
    UInt32 size = sizeof settings;
    if (unit.initialize() != noErr || AudioUnitGetProperty(unit.au, kQSDProperty_UserInterfaceSettings,
                                                           kAudioUnitScope_Global, 0, &settings, &size) != noErr)
        return -1;
    return settings.mDark;
}

TEST_F(EditorKeys, ControlTShowsTheOtherThemeAndTheNextEditorOpensInIt) {
    double light = 0, dark = 0;
    {
        EditorProcess editor({"PX9"}, server->name, mDir);
        const Window window = focusedEditorWindow();
        ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
        light = brightness(display, window);
        typeKeys("C-t");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // redrawn
        dark = brightness(display, window);
        EXPECT_LT(dark, light - 40) << "shown dark";
        closeAsTheWindowManagerDoes(window);
        ASSERT_EQ(editor.wait(), 0) << qsd::test::readFile(mDir / "err");
    }
    EXPECT_EQ(storedThemeFlag(), 1);
    EditorProcess next({"PX9"}, server->name, mDir);
    const Window window = focusedEditorWindow();
    ASSERT_NE(window, 0u) << qsd::test::readFile(mDir / "err");
    EXPECT_NEAR(brightness(display, window), dark, 2) << "opened dark";
    closeAsTheWindowManagerDoes(window);
    EXPECT_EQ(next.wait(), 0) << qsd::test::readFile(mDir / "err");
}

}  // namespace
