/*
 * Builds one LV2 plug-in stage from its URI. The constructor finds the plug-in in the lilv world
 * and sorts each port into stereo audio, control or atom sequence, rejecting any other kind. It
 * then instantiates the plug-in with the shared host features and connects the control values and
 * sequence buffers that the stage owns. setControl checks a value against the port's declared
 * range and writes it into the connected float, so the plug-in reads it on its next run. Callers
 * connect audio, then activate, then call run once per block; the destructor deactivates only if
 * activate ran.
 */
#include "LV2Stage.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/resize-port/resize-port.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace qsd::peers {

namespace {

// What an event port gets when its plug-in names no minimum: room for a block's worth of events.
constexpr uint32_t kDefaultSequenceBytes = 8192;

// A world-owned node for a URI, freed when it goes.
class URINode {
public:
    // The node is freed when the wrapper leaves scope, so nodes made before any throw in the
    // constructor are released.
    URINode(LilvWorld* world, const char* uri) : mNode(lilv_new_uri(world, uri)) {}
    ~URINode() { lilv_node_free(mNode); }
    URINode(const URINode&) = delete;
    URINode& operator=(const URINode&) = delete;
    operator const LilvNode*() const { return mNode; }

private:
    LilvNode* mNode;
};

// %g keeps range messages short: 0.5 prints as "0.5" and 20000 as "20000".
std::string formatValue(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

}  // namespace

LV2Stage::LV2Stage(LilvWorld* world, const std::string& uri, LV2HostFeatures& features, double sampleRate)
    : mWorld(world),
      mURI(uri),
      mSequenceType(features.map(LV2_ATOM__Sequence)),
      mChunkType(features.map(LV2_ATOM__Chunk)) {
    const URINode pluginURI(world, uri.c_str());
    mPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginURI);
    if (!mPlugin) throw std::runtime_error("no LV2 plug-in '" + uri + "' is installed (lv2ls lists them)");

    const URINode inputPort(world, LV2_CORE__InputPort);
    const URINode audioPort(world, LV2_CORE__AudioPort), controlPort(world, LV2_CORE__ControlPort);
    const URINode atomPort(world, LV2_ATOM__AtomPort), minimumSize(world, LV2_RESIZE_PORT__minimumSize);

    // Every per-port vector is indexed by port number, so the plug-in can be handed &mControls[p];
    // NaN stands for an unstated minimum, maximum or default.
    const uint32_t ports = lilv_plugin_get_num_ports(mPlugin);
    mControls.assign(ports, 0.0f);
    mControlInput.assign(ports, false);
    mMinimum.assign(ports, NAN);
    mMaximum.assign(ports, NAN);
    std::vector<float> defaults(ports, NAN);
    // Later checks read a NaN bound as no limit on that side.
    lilv_plugin_get_port_ranges_float(mPlugin, mMinimum.data(), mMaximum.data(), defaults.data());
    std::vector<uint32_t> controlPorts;

    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(mPlugin, p);
        // Any audio or control port that is not an input is handled as an output.
        const bool input = lilv_port_is_a(mPlugin, port, inputPort);
        if (lilv_port_is_a(mPlugin, port, audioPort)) {
            (input ? mAudioIn : mAudioOut).push_back(p);
        } else if (lilv_port_is_a(mPlugin, port, controlPort)) {
            // Connected only after instantiation, because connecting a port needs an instance.
            controlPorts.push_back(p);
            mControlInput[p] = input;
            // A control input without a default starts at its minimum, or 0.
            mControls[p] = !std::isnan(defaults[p]) ? defaults[p] : !std::isnan(mMinimum[p]) ? mMinimum[p] : 0.0f;
        } else if (lilv_port_is_a(mPlugin, port, atomPort)) {
            // The buffer holds the larger of 8192 bytes and the port's declared minimum; a minimum
            // of 20000 bytes gives (20000 + 7) / 8 = 2500 words.
            uint32_t bytes = kDefaultSequenceBytes;
            if (LilvNodes* sizes = lilv_port_get_value(mPlugin, port, minimumSize)) {
                const LilvNode* size = lilv_nodes_get_first(sizes);
                if (size && lilv_node_is_int(size)) bytes = std::max(bytes, uint32_t(lilv_node_as_int(size)));
                lilv_nodes_free(sizes);
            }
            mSequences.push_back({p, !input, std::vector<uint64_t>((bytes + 7) / 8)});
        } else {
            const char* symbol = lilv_node_as_string(lilv_port_get_symbol(mPlugin, port));
            throw std::runtime_error("'" + uri + "' has a port this host does not feed ('" + symbol + "')");
        }
    }
    // Checked before instantiation, so a plug-in that is not stereo in and out is never
    // instantiated.
    if (mAudioIn.size() != 2 || mAudioOut.size() != 2)
        throw std::runtime_error("'" + uri + "' is not stereo in and out (" + std::to_string(mAudioIn.size()) +
                                 " audio inputs, " + std::to_string(mAudioOut.size()) + " outputs)");

    mInstance = lilv_plugin_instantiate(mPlugin, sampleRate, features.list());
    if (!mInstance) throw std::runtime_error("'" + uri + "' failed to instantiate");

    for (uint32_t p : controlPorts) lilv_instance_connect_port(mInstance, p, &mControls[p]);
    for (Sequence& sequence : mSequences) {
        auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(sequence.words.data());
        // An input sequence stays empty; an output one is given its capacity before each run.
        atom->atom = {uint32_t(sizeof(LV2_Atom_Sequence_Body)), mSequenceType};
        // The atom's size covers only the body header, so the sequence holds no events.
        atom->body = {0, 0};
        lilv_instance_connect_port(mInstance, sequence.port, atom);
    }
}

LV2Stage::~LV2Stage() {
    // Deactivate only if activate() ran, and free only if instantiation succeeded.
    if (mActive) lilv_instance_deactivate(mInstance);
    if (mInstance) lilv_instance_free(mInstance);
}

void LV2Stage::setControl(const std::string& symbol, float value) {
    LilvNode* name = lilv_new_string(mWorld, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(mPlugin, name);
    lilv_node_free(name);
    // Index 0 is never used for an unknown symbol, because the test on port throws first; audio
    // and atom ports are rejected because mControlInput is false for them.
    const uint32_t p = port ? lilv_port_get_index(mPlugin, port) : 0;
    if (!port || !mControlInput[p])
        throw std::runtime_error("'" + mURI + "' has no control input '" + symbol + "' (lv2info lists its ports)");
    // The negated tests also reject a NaN value unless that bound is NaN. With range 0 to 1, 1.5
    // fails the second test and throws; with both bounds NaN, every value passes.
    if (!(value >= mMinimum[p] || std::isnan(mMinimum[p])) || !(value <= mMaximum[p] || std::isnan(mMaximum[p])))
        throw std::runtime_error("'" + symbol + "' of '" + mURI + "' takes " + formatValue(mMinimum[p]) + " to " +
                                 formatValue(mMaximum[p]) + ", not " + formatValue(value));
    mControls[p] = value;
}

void LV2Stage::connectAudio(const float* inLeft, const float* inRight, float* outLeft, float* outRight) {
    // LV2 declares audio inputs as writable pointers; plug-ins only read them.
    lilv_instance_connect_port(mInstance, mAudioIn[0], const_cast<float*>(inLeft));
    lilv_instance_connect_port(mInstance, mAudioIn[1], const_cast<float*>(inRight));
    lilv_instance_connect_port(mInstance, mAudioOut[0], outLeft);
    lilv_instance_connect_port(mInstance, mAudioOut[1], outRight);
}

// Audio must already be connected; after this, mActive makes the destructor deactivate.
void LV2Stage::activate() {
    lilv_instance_activate(mInstance);
    mActive = true;
}

void LV2Stage::run(uint32_t frames) {
    for (Sequence& sequence : mSequences) {
        if (!sequence.output) continue;
        auto* atom = reinterpret_cast<LV2_Atom*>(sequence.words.data());
        *atom = {uint32_t(sequence.words.size() * sizeof(uint64_t) - sizeof(LV2_Atom)), mChunkType};
    }
    lilv_instance_run(mInstance, frames);
}

}  // namespace qsd::peers
