#include "QSDEditorCommand.h"

#include "AudioUnitEffect.h"
#include "CloseSignals.h"
#include "EditorFrameView.h"
#include "EditorOptions.h"
#include "EffectCatalog.h"
#include "FactoryPresets.h"
#include "InputPlayer.h"
#include "InterfaceChoice.h"
#include "ManualHostClock.h"
#include "MessageText.h"
#include "ReplacingFile.h"
#include "X11Display.h"

#include <AppKit/NSControl.h>
#include <AppKit/NSEvent.h>
#include <AppKit/QSDKeyCodes.h>
#include <AppKit/NSWindow.h>
#include <AppKit/QSDX11Window.h>
#include <AudioToolbox/AUCocoaUIView.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/QSDClock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace qsd::editortool {
namespace {

using render::AudioUnitEffect;
using render::quote;
using render::ReplacingFile;
using render::sameFile;

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// The stream format the effect is opened with: what a host gives an editor's effect, and what
// every effect of the family takes.
constexpr double kSampleRate = 48000;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kMaxFrames = 512;

// Editor time a snapshot lets pass before it draws: every opening animation ends well within it.
constexpr NSTimeInterval kSettleSeconds = 2;
// Editor time after which an editor in a key window has the keyboard.
constexpr NSTimeInterval kKeyboardSeconds = 1;

int fail(const std::string& message, int status = kExitError) {
    std::fprintf(stderr, "qsd-editor: %s\n", message.c_str());
    return status;
}

// The effect found, opened and initialised as a host does before it shows an editor (in the theme
// --theme chooses), with --state and then --preset applied. Null and an error line on failure.
// With --input the effect runs at the file's rate and channel count, in --block frames, and sees a
// host whose transport plays.
std::unique_ptr<AudioUnitEffect> openEffect(const EditorOptions& o, const InputPlayer* input,
                                            render::EffectRecord& record, std::string& error) {
    const render::EffectLookup found = render::lookUpEffect(o.effect);
    if (!found.ok()) {
        error = found.error;
        return nullptr;
    }
    record = found.effect;
    std::unique_ptr<AudioUnitEffect> effect = AudioUnitEffect::open(record, error);
    if (!effect) return nullptr;
    {
        // The effect reads the interface flag as it initialises.
        std::optional<InterfaceChoice> choice;
        if (o.dark) choice.emplace(*o.dark);
        if (choice && !choice->error().empty()) {
            error = choice->error();
            return nullptr;
        }
        error = input ? effect->prepare(input->sampleRate(), input->channelCount(), input->channelCount(), o.block)
                      : effect->prepare(kSampleRate, kChannels, kChannels, kMaxFrames, false);
        if (!error.empty()) return nullptr;
    }
    auto params = effect->parameters(error);
    if (!error.empty()) return nullptr;
    render::attachEditorRows(params, record);
    if (!o.stateIn.empty()) error = effect->restoreState(o.stateIn);
    if (error.empty() && !o.preset.empty()) error = render::applyFactoryPreset(*effect, record, o.preset, params);
    if (!error.empty()) return nullptr;
    return effect;
}

// Plays `seconds` of editor life on the manual clock, frame by frame (60 a second), with the input
// rendered ahead of each frame as fast as the machine allows and the host clock following the
// audio: a reading is stamped with the time of its block and aged by the frame's time, as in a host
// whose audio runs in real time. Answers the status of a failed render, else 0.
OSStatus playOffline(InputPlayer& input, render::RenderTarget& effect, UInt32 block, double seconds) {
    ManualHostClock hostClock;
    const int frames = (int)std::ceil(seconds * 60);
    for (int frame = 1; frame <= frames; ++frame) {
        const double time = frame / 60.0;
        if (OSStatus status = input.renderOffline(effect, block, time, hostClock); status != noErr) return status;
        hostClock.setSeconds(time);
        NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + 1.0 / 60);
    }
    return noErr;
}

// Writes the effect's state into the state file's temporary file (not yet into place).
std::string writeState(AudioUnitEffect& effect, ReplacingFile& file) {
    std::string bytes;
    if (std::string e = effect.stateData(bytes); !e.empty()) return e;
    return file.write(bytes);
}

// Opens the drawer --drawer names with its shortcut, typed into the editor as a user would.
void openDrawer(NSWindow* window, const std::string& drawer) {
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + kKeyboardSeconds);
    const bool presets = drawer == "presets";
    const std::string key = presets ? "p" : "a";
    window->sendEvent(
        NSEvent::keyEvent(NSEventTypeKeyDown, key, presets ? kVK_ANSI_P : kVK_ANSI_A, NSEventModifierFlagCommand, key));
}

// Shows the window until it closes: its close button, Ctrl-W in it, or a signal to the program.
void runUntilClosed(NSWindow* window) {
    NSApplication* application = NSApplication::sharedApplication();
    bool closed = false;
    Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        NSWindowWillCloseNotification, window, nullptr, [&](NSNotification*) {
            closed = true;
            application->stop(nullptr);
        });
    {
        CloseSignals signals([window] { window->close(); });
        if (!closed) application->run();
    }
    NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

int runEditor(const EditorOptions& o) {
    std::string error;
    // The files it writes first: a state or picture that cannot be written stops the run before
    // anything opens.
    if (!o.stateOut.empty() && !o.snapshot.empty() && sameFile(o.stateOut, o.snapshot))
        return fail("--save-state and --snapshot name the same file " + quote(o.snapshot) + "; choose two names");
    std::unique_ptr<ReplacingFile> stateFile, pictureFile;
    if (!o.stateOut.empty() && !(stateFile = ReplacingFile::create(o.stateOut, error, "state"))) return fail(error);
    if (!o.snapshot.empty() && !(pictureFile = ReplacingFile::create(o.snapshot, error))) return fail(error);
    const bool headless = pictureFile != nullptr;
    if (!headless) {
        if (std::string why = whyNoDisplay(); !why.empty()) return fail(why);
        CloseSignals::holdUntilCaught();
    }
    // A snapshot plays the editor's life on the manual clock: settling takes no waiting, and the same
    // editor gives the same picture every time.
    std::optional<QSDScopedManualClock> clock;
    if (headless) clock.emplace();

    std::unique_ptr<InputPlayer> input;
    if (!o.input.empty() && !(input = InputPlayer::load(o.input, error))) return fail(error);
    render::EffectRecord record;
    std::unique_ptr<AudioUnitEffect> effect = openEffect(o, input.get(), record, error);
    if (!effect) return fail(error);
    // Whichever way the run ends, the input stops playing before the effect goes.
    struct StopPlaying {
        InputPlayer* player;
        ~StopPlaying() {
            if (player) player->stop();
        }
    } stopPlaying{input.get()};
    Ref<NSView> editor = QSDAudioUnitCopyCocoaView(effect->unit(), NSZeroSize, &error);
    if (!editor) return fail("cannot open the editor of " + quote(record.name) + ": " + error);
    Ref<EditorFrameView> content = make<EditorFrameView>(editor.get());
    const NSRect frame = content->frame();

    Ref<NSWindow> window;
    if (headless) {
        window = make<NSWindow>(frame, o.scale);
    } else {
        Ref<QSDX11Window> shown = QSDX11Window::open(frame, o.scale);
        if (!shown) return fail(whyNoDisplay());
        shown->setTitle(render::productName(record.name));
        fixWindowSize(shown.get(), (int)std::ceil(frame.size.width * o.scale),
                      (int)std::ceil(frame.size.height * o.scale));
        window = shown;
    }
    window->setContentView(content);
    window->makeKeyAndOrderFront(nullptr);

    // Without a display to come back to, the state is saved as it stands, and the program ends.
    if (stateFile && !headless)
        setDisplayLostHandler([&] {
            if (writeState(*effect, *stateFile).empty()) stateFile->commit();
        });
    if (input && !headless) input->start(*effect, o.block);
    if (!o.drawer.empty()) openDrawer(window.get(), o.drawer);
    if (headless) {
        // With an input, the picture shows what the meters saw of it.
        if (input) {
            if (OSStatus status = playOffline(*input, *effect, o.block, o.seconds); status != noErr)
                return fail(render::callFailed("AudioUnitRender", status) + " while playing " + quote(o.input));
        } else {
            NSRunLoop::mainRunLoop()->runUntilDate(QSDNow() + kSettleSeconds);
        }
        if (!QSDCGImageWritePNG(window->snapshot(), pictureFile->temporaryPath()))
            return fail("cannot write " + quote(o.snapshot) + ": the picture could not be encoded");
    } else {
        runUntilClosed(window.get());
    }
    setDisplayLostHandler(nullptr);
    if (input) input->stop();  // the host's audio stops before its editor and its effect go

    // The editor leaves its window as a host closes it (its tear-down: nothing of it reaches the
    // effect afterwards), then the state is saved, then the effect goes.
    editor->removeFromSuperview();
    window->close();
    NSRunLoop::mainRunLoop()->runUntilDate(QSDNow());
    if (stateFile)
        if (std::string e = writeState(*effect, *stateFile); !e.empty()) return fail(e);
    if (pictureFile)
        if (std::string e = pictureFile->commit(); !e.empty()) return fail(e);
    if (stateFile)
        if (std::string e = stateFile->commit(); !e.empty()) return fail(e);
    content = nullptr;
    editor = nullptr;
    window = nullptr;
    effect.reset();
    return 0;
}

}  // namespace

int runQSDEditor(int argc, char** argv) {
    const ParsedEditorArguments parsed = parseEditorArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) return fail(parsed.error, kExitUsage);
    if (parsed.options.help) {
        std::fputs(editorUsageText().c_str(), stdout);
        return 0;
    }
    render::setProgramName("qsd-editor");
    render::routeToolboxMessages();
    render::addOwnSearchFolder(QSD_BUILD_BINARY_DIR);
    return runEditor(parsed.options);
}

}  // namespace qsd::editortool
