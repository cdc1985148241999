// vexacap isp: runs the image pipeline offline on raw frames (as `capture --raw` writes them)
// through a virtual camera of the model, and writes the pictures.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "command.h"
#include "core/base/catalogue.h"
#include "image_files.h"
#include "ranges.h"

namespace {

// Declared ahead of its body because isp_command below stores its address.
int run(const std::vector<std::string>& args);
const Command isp_command{
    "isp",
    "--model MODEL|0xPID [--gamma G] [--contrast C] [--saturation S] [--black-level B] "
    "[--wb R G B] [--mirror-x] [--mirror-y] [--rotate 90|180|270|360] [--enhancement] "
    "[--denoise on|off] [--fpn on|off] IN.raw... --out DIR [--format rgb|bgr|grey] "
    "[--png|--pnm|--bmp]",
    "process raw frames offline into pictures", run};
// Defined after isp_command, since objects of one source file are constructed in the order of
// their definitions and this one takes the command as its argument.
Registration registration(isp_command);

constexpr int SLOT = 0;  // the virtual camera's slot in this process

// What the command line asks for. parse() fills it and process() reads it. model -1, empty inputs
// and empty out stand for "not given", and parse() refuses each of them at its end.
struct Options {
    int model = -1;
    // A camera just opened: black level 0, noise reduction and fixed-pattern correction on.
    ISPParam param = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 1, 1, 1, 1, 1, 0, false, false, false, false, true, true};
    // Kept in command-line order, which is the order the frames are processed in.
    std::vector<std::string> inputs;
    std::string out;
    int rotate = 0;      // degrees, applied after the mirrors as `vexacap set rotate` does; 0 none
    std::string format;  // empty: grey for monochrome models, rgb otherwise
    ImageFile file = ImageFile::png;
};

// Reads a whole number in decimal, 0x hex or leading-zero octal (base 0). The whole text must be
// used up: "12x" fails because end stops at the x, and "0x" alone fails the same way. value is
// written even on failure, so a caller must test the result before using it.
bool parse_int(const std::string& text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    value = int(v);
    // The empty check is needed because strtol on "" leaves end at the terminator, which would
    // otherwise pass as 0. The limits also keep the narrowing to int above from changing an
    // accepted number.
    return !text.empty() && *end == '\0' && errno == 0 && v >= -1000000 && v <= 1000000;
}

// A model name of the catalogue or a product id in hex.
int find_model(const std::string& text) {
    // Names are tried first and must match exactly, upper and lower case included. The index
    // returned is the one used later for PID, COLOR_MODE, SENSOR_ARRAY and MODEL.
    for (int m = 0; m < MODEL_COUNT; ++m)
        if (text == MODEL[m]) return m;
    int pid = 0;
    // The 0x prefix is required, so a plain decimal number is not taken for a product id.
    if (text.rfind("0x", 0) == 0 && parse_int(text, pid)) {
        const int m = find_model_by_pid(pid);
        // Any result outside the catalogue becomes -1, the one failure value that parse() tests
        // for.
        return m >= 0 && m < MODEL_COUNT ? m : -1;
    }
    return -1;
}

// Walks the words once. Options may come in any order and may stand between input files; a setting
// given twice keeps its last value, while inputs add up. On failure message holds the reason and o
// may be half filled, so the caller must drop it. The returns use the comma operator: the message
// is assigned, then false is returned.
bool parse(const std::vector<std::string>& args, Options& o, std::string& message) {
    // Reads the next value of the option being read against `range` (advancing i); false with a
    // message naming the option, the value and what it takes.
    std::string option;
    auto value = [&](size_t& i, const Range& range, double& v) {
        // Tests for a next word before ++i below, so a setting given last on the line gets a
        // message instead of an access past the end of args.
        if (i + 1 >= args.size())
            return message = option + " needs a value: " + accepted(range), false;
        std::string why;
        if (!parse_value(range, args[++i], v, why))
            return message = option + " " + args[i] + " " + why + "; " + option + " takes " +
                             accepted(range),
                   false;
        return true;
    };
    // Takes values that need converting before they are stored; the gamma, contrast, saturation
    // and gain options write straight into o.param.
    double v = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        // The value lambda captured this string by reference, so it has to be set before a branch
        // calls value().
        option = a;
        if (a == "--model") {
            if (!has_value || (o.model = find_model(args[++i])) < 0)
                return message =
                           "--model needs a catalogue model or its product id (0x...); "
                           "vexasim-run --list-models lists them",
                       false;
        } else if (a == "--gamma") {
            if (!value(i, range::gamma, o.param.gamma)) return false;
        } else if (a == "--contrast") {
            if (!value(i, range::contrast, o.param.contrast)) return false;
        } else if (a == "--saturation") {
            if (!value(i, range::saturation, o.param.saturation)) return false;
        } else if (a == "--black-level") {
            // Goes through v because value() delivers a double and black_level receives an int.
            if (!value(i, range::byte, v)) return false;
            o.param.black_level = int(v);
        } else if (a == "--wb") {
            // Each call moves i one word on, so the three gains are read from the three words
            // after --wb. The || stops at the first bad one, and the text below is added to the
            // message value() has already written.
            if (!value(i, range::wb_gain, o.param.wb_gain_r) ||
                !value(i, range::wb_gain, o.param.wb_gain_g) ||
                !value(i, range::wb_gain, o.param.wb_gain_b))
                return message += " (--wb takes three gains: red, green, blue)", false;
        } else if (a == "--mirror-x") {
            o.param.mirror_x = true;
        } else if (a == "--mirror-y") {
            o.param.mirror_y = true;
        } else if (a == "--rotate") {
            if (!value(i, range::rotate, v)) return false;
            // v counts the quarter turns from 0: 0 gives 90 * 1 = 90 degrees and 3 gives 90 * 4 =
            // 360. A full 360 therefore stays distinct from 0, which means no rotation was asked
            // for.
            o.rotate = 90 * (int(v) + 1);
        } else if (a == "--enhancement") {
            o.param.enhancement = true;
        } else if (a == "--denoise" || a == "--fpn") {
            // The two switches share a branch; the conditional below picks which member is
            // assigned.
            if (!value(i, range::on_off, v)) return false;
            (a == "--denoise" ? o.param.denoise : o.param.fpn) = v != 0;
        } else if (a == "--out") {
            if (!has_value) return message = "--out needs a folder", false;
            o.out = args[++i];
        } else if (a == "--format") {
            if (!has_value) return message = "--format needs rgb, bgr or grey", false;
            o.format = args[++i];
            if (o.format != "rgb" && o.format != "bgr" && o.format != "grey")
                return message = "--format needs rgb, bgr or grey, not '" + o.format + "'", false;
        } else if (a == "--png") {
            o.file = ImageFile::png;
        } else if (a == "--pnm") {
            o.file = ImageFile::pnm;
        } else if (a == "--bmp") {
            o.file = ImageFile::bmp;
        } else if (a.rfind("--", 0) == 0) {
            // Comes after the known options and before the inputs, so a mistyped option is not
            // taken for a file name. A word with a single dash does count as an input.
            return message = "unknown option '" + a + "'", false;
        } else {
            o.inputs.push_back(a);
        }
    }
    // These checks wait until the whole line is read, because the required parts may come in any
    // order.
    if (o.model < 0) return message = "needs --model", false;
    if (o.inputs.empty()) return message = "needs at least one raw file", false;
    if (o.out.empty()) return message = "needs --out DIR", false;
    return true;
}

// Replaces the content of data, so one buffer can serve frame after frame. An empty file reads
// successfully with size 0 and is refused later by the byte count in process().
bool read_file(const std::string& path, std::vector<unsigned char>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The sidecar `capture --raw` writes beside a frame (NAME.txt for NAME.raw), if there is one:
// false when it names another size than `width` x `height`.
bool sidecar_matches(const std::string& raw_path, int width, int height, std::string& message) {
    std::string path = raw_path;
    // The length test is > 4, so a path that is just ".raw" keeps its name. For a/f.raw the
    // sidecar is a/f.txt; a path without the ending simply gets .txt added.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".raw") == 0)
        path.resize(path.size() - 4);
    std::ifstream in(path + ".txt");
    // A missing sidecar is no error: the byte count in process() then decides alone.
    if (!in) return true;
    std::string key;
    // Starting from the expected size means a sidecar that leaves out a key does not fail on that
    // key.
    int w = width, h = height;
    // Reads word by word. For a key other than width and height the rest of its line is skipped,
    // so words in its value are not taken for keys. A size that is not a number becomes 0 and ends
    // the loop, which makes the comparison below fail.
    while (in >> key) {
        if (key == "width")
            in >> w;
        else if (key == "height")
            in >> h;
        else
            in.ignore(1 << 16, '\n');
    }
    if (w == width && h == height) return true;
    message = raw_path + " holds a " + std::to_string(w) + "x" + std::to_string(h) +
              " frame; the pipeline of this model takes its full size " + std::to_string(width) +
              "x" + std::to_string(height);
    return false;
}

// Keeps the input's base name and drops its folder: frames/a.raw with --out pics and PNG output
// gives pics/a.png. grey is passed on because a pnm picture is .pgm for grey and .ppm for colour.
std::string output_path(const Options& o, const std::string& input, bool grey) {
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole input is
    // the name.
    std::string name = input.substr(input.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".raw") == 0)
        name.resize(name.size() - 4);
    return o.out + "/" + name + image_extension(o.file, grey);
}

// Sets up one virtual camera, runs every frame through it and stops at the first failure with
// status 1; pictures already written stay. From the successful CameraInitVirtual on, each way out
// has to go through CameraFree.
int process(const Options& o) {
    const int colour_mode = COLOR_MODE[o.model];
    const bool mono = colour_mode == COLOR_MONO8 || colour_mode == COLOR_MONO12;
    const std::string format_name = o.format.empty() ? (mono ? "grey" : "rgb") : o.format;
    const int format = format_name == "grey"  ? VEXACAP_FORMAT_GREY
                       : format_name == "bgr" ? VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_BLUE_FIRST
                                              : VEXACAP_FORMAT_COLOR;
    const bool grey = format == VEXACAP_FORMAT_GREY;
    // A copy, because o is const and CameraInitVirtual is handed a pointer that is not.
    ISPParam param = o.param;
    if (CameraInitVirtual(SLOT, PID[o.model], &param) != 0)
        return fail_camera("cannot create the virtual camera");
    // The angle turns the view the mirrors give, as on a camera.
    if (o.rotate && CameraSetRotate(SLOT, o.rotate) != 0) {
        // An early return has to release the slot itself; failures inside the loop break instead
        // and share the CameraFree at the end.
        CameraFree(SLOT);
        return fail_camera("cannot turn the picture");
    }
    // The raw frames have the sensor's size; the picture's size follows the quarter turn.
    const int width = SENSOR_ARRAY[o.model][0], height = SENSOR_ARRAY[o.model][1];
    // 12-bit monochrome samples take two bytes each: a 1280 x 1024 frame would be 2621440 bytes,
    // against 1310720 at one byte. The factors are widened to size_t before multiplying so that
    // the product is not computed in int.
    const size_t raw_bytes = size_t(width) * size_t(height) * (colour_mode == COLOR_MONO12 ? 2 : 1);
    int size = 0, out_width = 0, out_height = 0;
    // Asked after CameraSetRotate, so that the picture size includes the turn. CameraISP still
    // gets the sensor's width and height, while write_image gets out_width and out_height;
    // swapping the pairs would break quarter-turned pictures.
    if (CameraGetISPImageBufferSize(SLOT, &size, width, height, format) != 0 ||
        CameraGetImageSize(SLOT, &out_width, &out_height) != 0) {
        CameraFree(SLOT);
        return fail_camera("cannot learn the picture size");
    }
    // Both buffers are allocated outside the loop and reused, since every frame has the same size.
    std::vector<unsigned char> raw, picture(static_cast<size_t>(size));
    int status = 0;
    for (const std::string& input : o.inputs) {
        std::string message;
        // Cleared so that an errno left by an earlier call is not reported as this file's error.
        // If the read fails without setting one, the message falls back to EIO.
        errno = 0;
        if (!read_file(input, raw)) {
            std::fprintf(stderr, "vexacap isp: cannot read %s: %s\n", input.c_str(),
                         std::strerror(errno ? errno : EIO));
            status = 1;
            break;
        }
        // Both checks come before CameraISP, which gets a bare pointer and no length, so raw must
        // hold a full frame by then. The || leaves message empty when the byte count is what
        // failed, and the next test uses that to choose the text.
        if (!sidecar_matches(input, width, height, message) || raw.size() != raw_bytes) {
            if (message.empty())
                message = input + " holds " + std::to_string(raw.size()) + " bytes; a frame of " +
                          MODEL[o.model] + " has " + std::to_string(raw_bytes);
            std::fprintf(stderr, "vexacap isp: %s\n", message.c_str());
            status = 1;
            break;
        }
        if (CameraISP(SLOT, raw.data(), picture.data(), width, height, format) != 0) {
            status = fail_camera("pipeline failed on " + input);
            break;
        }
        const std::string path = output_path(o, input, grey);
        errno = 0;
        // One byte a pixel for grey and three for colour must agree with the format given to
        // CameraISP, which laid out the buffer.
        if (!write_image(o.file, path, picture.data(), out_width, out_height, grey ? 1 : 3)) {
            std::fprintf(stderr, "vexacap isp: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno ? errno : EIO));
            status = 1;
            break;
        }
        std::printf("%s -> %s\n", input.c_str(), path.c_str());
    }
    CameraFree(SLOT);
    return status;
}

int run(const std::vector<std::string>& args) {
    if (wants_help(isp_command, args)) {
        std::printf(
            "Each IN.raw is one frame of the model's full sensor size (16-bit samples for 12-bit\n"
            "models), as `vexacap capture --raw` writes it with the .txt beside it. Settings\n"
            "start as on a camera just opened (gamma, contrast, saturation and gains 1, black\n"
            "level 0, noise reduction and fixed-pattern correction on); each option takes the\n"
            "range the camera setting of that name takes:\n"
            "  --gamma %s, --contrast %s, --saturation %s,\n"
            "  --black-level %s, --wb %s each; --rotate 90, 180, 270 or 360 turns the view\n"
            "  the mirrors give as vexacap set rotate does (90 and 360 a quarter turn, 180 and\n"
            "  270 both mirrors and a quarter turn).\n"
            "Pictures go to DIR/NAME.png (DIR created when missing), .ppm/.pgm with --pnm or\n"
            ".bmp with --bmp; bgr keeps the library's blue-first bytes as they are. The same\n"
            "input gives the same bytes.\n"
            "Examples:\n"
            "  vexacap capture 0 --count 1 --raw --out frames\n"
            "  vexacap isp --model VXU3-500C --gamma 1.5 frames/cam0_000001.raw --out pictures\n"
            "  vexacap isp --model VXU3-500C --rotate 90 --pnm frames/cam0_000001.raw --out "
            "pictures\n",
            accepted(range::gamma).c_str(), accepted(range::contrast).c_str(),
            accepted(range::saturation).c_str(), accepted(range::byte).c_str(),
            accepted(range::wb_gain).c_str());
        return 0;
    }
    Options o;
    std::string message;
    // The whole line is parsed before the output folder is made, so a usage error (status 2)
    // leaves nothing on disk. A folder that cannot be made gives status 1.
    if (!parse(args, o, message)) return fail_usage(isp_command, message);
    if (!make_folder(o.out, message)) {
        std::fprintf(stderr, "vexacap isp: %s\n", message.c_str());
        return 1;
    }
    return process(o);
}

}  // namespace
