// advices: the advices of one calculated route, as listed or as heard while
// driving it.
//
//   advices [--root DIR] LEVELLIST ROADNET.rd FROMLON FROMLAT TOLON TOLAT --config PATH
//           [--type fast|short|mixed] [--weight W] [--kind N] [--language english|german]
//           [--voice 0|1|4|5] [--drive STEP] [--wav OUT.wav --waves FOLDER]
//
// The route is calculated as `route` does (a position record with the fix at
// FROM to the route point of TO). PATH is a guidance configuration (a folder
// or an ADVISOR.SFS container). Without --drive, one line per advice: index,
// distance, manoeuvre code and name, advice kind, from and to street,
// signpost, route number ahead, exit number (from a generator that keeps the
// fields), display text and spoken sentence (from a generator that builds the
// static sentences; both walk the same items, so their entries pair by
// index). With --drive STEP, positions every STEP metres along each element's
// shape are handed to a driving generator and every sentence it speaks is
// printed: distance along the route, distance and time to the manoeuvre,
// manoeuvre code, display text, sentence. --wav joins the printed sentences'
// waves from FOLDER/<language>_waves.sfs into one WAV file.
#include "foundation/geometry.h"
#include "guidance/advicelist.h"
#include "guidance/advicetext.h"
#include "guidance/advisor.h"
#include "guidance/waveplayer.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/sfsfile.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/device/wave.h"
#include "platform/files/atomicfile.h"
#include "platform/files/byteio.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/lasterror.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "routecalc/calc/routecalculation.h"
#include "routecalc/calc/routeoptions.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using tools::parseFloat;
namespace fs = std::filesystem;

namespace {

// Turns a command line into one calculated route and prints the guidance advices for it. Control
// runs one way through main: arguments are checked, host files become paths below a single device
// root, then the map list, road network and configuration are opened in that order and the route
// is calculated. The result goes either to the list form or to the drive form, whose collected
// sentences can go on to the WAV writer. The device root and the loaded configuration are shared
// by the whole process, so both must be set before a generator is created.
const char kUsage[]
    = "usage: advices [--root DIR] LEVELLIST ROADNET.rd FROMLON FROMLAT TOLON TOLAT --config PATH\n"
      "               [--type fast|short|mixed] [--weight W] [--kind N] [--language english|german]\n"
      "               [--voice 0|1|4|5] [--drive STEP] [--wav OUT.wav --waves FOLDER]\n";

// The fault text is an argument of a "%s" format, so a percent sign in something the user typed is
// printed and not read as a conversion.
int usage(const char* fault) { return tools::usageError("advices", kUsage, "%s", fault); }

// Builds the message for the argument at index i, which must be that of the option and not of its
// value. The table gives the number of values each option takes, so a new option with a value
// needs an entry here as well as a branch in main. The temporary string lives until the inner call
// has returned, which keeps its c_str() valid.
int usage(int argc, char** argv, int i)
{
    return usage(tools::argumentFault(argc, argv, i,
        { { "--root", 1 }, { "--config", 1 }, { "--type", 1 }, { "--weight", 1 }, { "--kind", 1 },
            { "--language", 1 }, { "--voice", 1 }, { "--drive", 1 }, { "--wav", 1 }, { "--waves", 1 } })
                     .c_str());
}

// The container opens of a wave: read, shared for reading, existing file,
// sequential (as the sound player opens them).
constexpr unsigned kReadAccess = 0;
constexpr unsigned kShareRead = 1;
constexpr unsigned kOpenExisting = 2;
constexpr unsigned kSequential = 1;

std::string utf8(std::u16string_view text) { return platform::toUtf8(std::u16string(text)); }

// The device path of a host file under the root folder.
std::u16string devicePath(const fs::path& file, const fs::path& root)
{
    // Purely textual, so both paths must already be absolute and in canonical form. With root
    // /data/maps, the file /data/maps/net/a.rd gives "net/a.rd" and, after the separators are
    // swapped, "\net\a.rd".
    std::u16string path = u"\\" + platform::fromUtf8(file.lexically_relative(root).generic_string());
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

// Compares path text without touching the disk. For the file /m/a/x and the folder /m/b the
// relative path is "../a/x", whose leading dots mean that the file lies outside.
bool within(const fs::path& file, const fs::path& top)
{
    return !file.lexically_relative(top).generic_string().starts_with("..");
}

// The cast is unchecked: it relies on the generator handing out an AdviceList behind the interface
// pointer. The list must not be null, and the reference is good only while the caller keeps the
// list alive.
const AdviceEntryList& entriesOf(const AdviceListPtr& list)
{
    return static_cast<AdviceList*>(list.get())->entries();
}

// The sentence as the routing facade speaks it: cut at its first at sign.
std::u16string spokenPart(const char16_t* sentence)
{
    // A null sentence becomes an empty one. "Turn left@x" gives "Turn left", and a sentence that
    // starts with the at sign gives an empty text, which the drive form then skips.
    std::u16string text = sentence ? sentence : u"";
    const std::size_t at = text.find(u'@');
    if (at != std::u16string::npos)
        text.resize(at);
    return text;
}

// The list form: fields from a mode-5 generator, texts from a mode-3 one.
int listAdvices(const EngineIntfPtr& access, const RouteCalcResult& result, const std::u16string& config,
    SpeechOptions options)
{
    // The options are this function's own copy, so switching the mode between the two generators
    // does not reach the caller.
    options.mode = 5;
    const AdvisorPtr fields = CreateAdvisor(access, result, config.c_str(), options);
    options.mode = 3;
    const AdvisorPtr texts = CreateAdvisor(access, result, config.c_str(), options);
    if (!fields || !texts) {
        std::fputs("advices: advice generator: out of memory\n", stderr);
        return 2;
    }
    const AdviceListPtr fieldList = fields->nextAdvice();
    const AdviceListPtr textList = texts->nextAdvice();
    // When either generator has no list, nothing is printed and the run still counts as a success.
    if (!fieldList || !textList)
        return 0;
    const AdviceEntryList& entries = entriesOf(fieldList);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AdviceEntry e;
        entries.get(std::int32_t(i), e);
        std::u16string display;
        std::u16string sentence;
        // The field list sets the number of lines. If the text list ends earlier, the remaining
        // lines are still printed with their last two columns empty. The step to the next text is
        // taken even when the current advice is null, because otherwise all later texts would pair
        // with the wrong index.
        if (textList->hasCurrent()) {
            const AdvicePtr advice = textList->current();
            if (advice) {
                display = advice->getDisplayText();
                sentence = advice->getSentence();
            }
            (void)textList->next();
        }
        const AdviceTextBlock& b = e.textBlock;
        // Each line has twelve columns, and an empty text still leaves its tab, so the column
        // positions stay fixed. The converted strings are temporaries that live until printf has
        // returned.
        std::printf("%zu\t%u\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%u\t%s\t%s\n", i, unsigned(e.distanceToManoeuvre),
            int(e.manoeuvreCode), utf8(adviceTextOf(b.manoeuvreName)).c_str(), utf8(e.adviceText).c_str(),
            utf8(adviceTextOf(e.fromStreet)).c_str(), utf8(adviceTextOf(e.toStreet)).c_str(),
            utf8(adviceTextOf(b.signpost)).c_str(), utf8(adviceTextOf(b.routeNumberAhead)).c_str(),
            unsigned(b.exitNumber), utf8(display).c_str(), utf8(sentence).c_str());
    }
    return 0;
}

// The drive form: a driving generator asked every STEP metres along the
// route; the sentences it speaks are printed and kept for the WAV.
int drive(const EngineIntfPtr& access, const RouteCalcResult& result, const std::u16string& config,
    SpeechOptions options, double step, std::vector<std::u16string>& spoken)
{
    // A single generator serves the whole drive, so it sees the positions in route order, as a
    // moving vehicle would supply them.
    options.mode = 0;
    const AdvisorPtr advisor = CreateAdvisor(access, result, config.c_str(), options);
    if (!advisor) {
        std::fputs("advices: advice generator: out of memory\n", stderr);
        return 2;
    }
    // Offsets restart at 0 on each element, so this sum is what turns them into distances along
    // the route.
    double before = 0.0; // the earlier elements' shape lengths
    std::size_t index = 0;
    // Walks a clone, which leaves the result's own cursor where it was.
    for (const RouteCursorPtr walk = result.route()->clone(); walk && walk->isValid();
         walk->next(), ++index) {
        const RouteElement& element = *walk->current();
        std::vector<FloatPoint> shape;
        // The outcome of the shape request is ignored on purpose: with no shape, the element still
        // gets one position, at its own x and y.
        if (access)
            (void)walk->getShape({ element.x, element.y, element.link }, shape);
        // Holds the metres from the first shape point to each point. It starts with one 0, so
        // back() is valid even for an empty shape. Legs of 40 m and 60 m give 0, 40, 100.
        std::vector<double> at(1, 0.0);
        for (std::size_t k = 1; k < shape.size(); ++k)
            at.push_back(
                at.back() + greatCircleDistance(shape[k - 1].x, shape[k - 1].y, shape[k].x, shape[k].y));
        // An element of 250 m with a step of 100 is asked at 0, 100 and 200; the next one starts
        // again at its own 0, so the spacing is shorter across a joint. An empty shape or a single
        // point gives exactly one pass. The step must be above zero or the loop would not end,
        // which main ensures.
        for (double offset = 0.0; shape.empty() ? offset == 0.0 : offset <= at.back(); offset += step) {
            PositionRecord position;
            position.matchedPoint = { element.x, element.y };
            if (shape.size() == 1) {
                position.matchedPoint = shape.front();
            } else if (shape.size() > 1) {
                // Finds the leg that holds the offset, with k as the index of its end point. For
                // 0, 40, 100 and an offset of 60, k moves from 1 to 2. The bound on k keeps the
                // search on the last leg, so at[k] and shape[k] stay in range.
                std::size_t k = 1;
                while (k + 1 < at.size() && at[k] < offset)
                    ++k;
                const double span = at[k] - at[k - 1];
                // Share of the leg already driven: offset 60 on the leg from 40 to 100 gives 20 /
                // 60, a third of the way. Two equal points in a row make a leg of length 0, where
                // the share is 0 and the division is avoided.
                const double f = span > 0.0 ? std::min(1.0, (offset - at[k - 1]) / span) : 0.0;
                position.matchedPoint = { float(shape[k - 1].x + f * (shape[k].x - shape[k - 1].x)),
                    float(shape[k - 1].y + f * (shape[k].y - shape[k - 1].y)) };
            }
            // The raw fix is set to the matched point, so the simulated vehicle is exactly on the
            // route with no positioning error.
            position.Longitude = position.matchedPoint.x;
            position.Latitude = position.matchedPoint.y;
            // The generator gets a fresh cursor for every position, so moving it cannot disturb
            // the walk over the elements.
            const RouteCursorPtr cursor = walk->cloneAtPosition();
            const AdviceListPtr list = advisor->getAdvices(position, cursor, false);
            // Having nothing to say here is normal. The continue still runs the loop's increment,
            // so the drive goes on at the next offset.
            if (!list || !list->hasCurrent())
                continue;
            const AdvicePtr advice = list->current();
            if (!advice)
                continue;
            // The same cut text is used for the emptiness test, the printed line and the WAV, so
            // the file holds just what was printed.
            const std::u16string sentence = spokenPart(advice->getSentence());
            if (sentence.empty())
                continue;
            // The first column is the route distance: offset 100 on an element that follows 370 m
            // of earlier shapes prints 470.
            std::printf("%.0f\t%u\t%u\t%d\t%s\t%s\n", before + offset,
                unsigned(advice->getDistanceToManoeuvre()), unsigned(advice->getTimeToManoeuvre()),
                int(advice->getManoeuvreCode()), utf8(advice->getDisplayText()).c_str(),
                utf8(sentence).c_str());
            spoken.push_back(sentence);
        }
        // Adds the full shape length and not the last offset asked, so the part of an element
        // beyond the last step is not lost. In the example of 250 m and step 100, 250 is added and
        // not 200.
        before += shape.empty() ? 0.0 : at.back();
    }
    return 0;
}

// Reads a wave of the mounted container; empty when it is missing.
std::vector<std::uint8_t> readWave(const std::u16string& folder, const std::u16string& name)
{
    std::vector<std::uint8_t> bytes;
    // The folder is the one that holds the container. For a container directly under the device
    // root it is empty, and the path becomes "\" and the name.
    const std::u16string path = folder + u"\\" + name;
    SfsFile file;
    if (!file.open(path.c_str(), kReadAccess, kShareRead, kOpenExisting, kSequential))
        return bytes;
    const DWORD size = file.size();
    // An empty or oversized file gives the same empty result as a missing one, and the size is
    // tested before any memory is taken for it.
    if (size > 0 && size <= platform::device::kMaxWaveImageBytes) {
        bytes.resize(size);
        const DWORD got = file.read(bytes.data(), size);
        // After a short read only the bytes that arrived are kept, so the parser never sees the
        // zero filling of the resize.
        bytes.resize(got);
    }
    (void)file.close();
    return bytes;
}

// The sentences' waves, in order, with 400 ms of silence between sentences,
// in the format of the first wave; false when the file cannot be written.
bool writeWav(const char* out, const std::u16string& container, const std::vector<std::u16string>& sentences)
{
    // The container stays mounted while the waves are read. Nothing between a successful open and
    // the close after the loop returns early; a new early exit there would have to close the
    // mounts too.
    SfsMountTable mounts;
    if (!SfsLibrary::open(mounts, container.c_str())) {
        std::fprintf(stderr, "advices: --waves: cannot open %s\n", utf8(container).c_str());
        return false;
    }
    // The part before the last separator: "\maps\german_waves.sfs" gives "\maps", the folder under
    // which the waves are then opened.
    const std::u16string folder = container.substr(0, container.find_last_of(u"\\/"));
    bool haveFormat = false;
    platform::device::WaveFormat format;
    std::vector<std::uint8_t> samples;
    // The silence is owed, not written, when a sentence ends, and paid only when a later sentence
    // has a usable wave. Thus the file does not end in silence, and a sentence without usable
    // waves does not double the gap.
    bool pendingGap = false;
    for (const std::u16string& sentence : sentences) {
        bool any = false;
        for (const std::u16string& name : sentenceWaveNames(sentence)) {
            // Tested before the name is joined to the folder in readWave. A refused name costs
            // only its own wave; the rest of the sentence is still joined.
            if (!isPlainWaveName(name)) {
                std::fprintf(stderr, "advices: %s: not a plain wave name, skipped\n", utf8(name).c_str());
                continue;
            }
            const std::vector<std::uint8_t> bytes = readWave(folder, name);
            platform::device::WaveImage image;
            if (bytes.empty() || !platform::device::parseWave(bytes.data(), bytes.size(), image)) {
                std::fprintf(stderr, "advices: %s: missing or not a wave, skipped\n", utf8(name).c_str());
                continue;
            }
            // The first usable wave fixes the format for the whole file. Samples are appended
            // without conversion, so a wave of another rate, width or channel count would play
            // wrongly and is left out.
            if (!haveFormat) {
                format = image.format;
                haveFormat = true;
            } else if (image.format.channels != format.channels
                || image.format.samplesPerSec != format.samplesPerSec
                || image.format.bitsPerSample != format.bitsPerSample) {
                std::fprintf(
                    stderr, "advices: %s: another format than the first wave, skipped\n", utf8(name).c_str());
                continue;
            }
            if (pendingGap) {
                const std::size_t frame = std::size_t(format.channels) * (format.bitsPerSample / 8);
                // Counted in whole frames so that the channels stay aligned. At 22050 Hz, 16 bits
                // and one channel, 8820 frames of 2 bytes make 17640 bytes.
                const std::size_t frames = std::size_t(format.samplesPerSec) * 400 / 1000;
                // Silence: 0 for 16-bit samples, 128 for 8-bit ones.
                samples.insert(samples.end(), frames * frame, format.bitsPerSample == 8 ? 128 : 0);
                pendingGap = false;
            }
            samples.insert(samples.end(), image.samples, image.samples + image.byteCount);
            any = true;
        }
        if (any)
            pendingGap = true;
    }
    // All samples have been copied by now, so the rest of the function no longer needs the
    // container.
    SfsLibrary::close(mounts);
    // With no usable wave the file is still written, with a complete header and no samples; the
    // header needs some format, so mono, 22050 Hz and 16 bits are filled in.
    if (!haveFormat) {
        format.channels = 1;
        format.samplesPerSec = 22050;
        format.bitsPerSample = 16;
    }
    // Bytes per frame, as the header needs them: 1 channel of 16 bits gives 2, and at 22050 Hz the
    // byte rate below becomes 44100.
    const std::uint16_t blockAlign = std::uint16_t(format.channels * (format.bitsPerSample / 8));
    std::vector<std::uint8_t> image;
    byteio::ByteWriter w(image);
    w.bytes("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes. The 36 are 4 for "WAVE", 24 for the format
    // chunk with its header and 8 for the data chunk's header, so 17640 bytes of samples give
    // 17676.
    w.u32(std::uint32_t(36 + samples.size()));
    w.bytes("WAVEfmt ", 8);
    w.u32(16);
    w.u16(1); // PCM
    w.u16(format.channels);
    w.u32(format.samplesPerSec);
    w.u32(format.samplesPerSec * blockAlign);
    w.u16(blockAlign);
    w.u16(format.bitsPerSample);
    w.bytes("data", 4);
    w.u32(std::uint32_t(samples.size()));
    w.bytes(samples.data(), samples.size());
    // Through a temporary file renamed over the old one: a failed write
    // leaves no cut wave.
    if (!platform::replaceFileAtomically(
            out, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()))) {
        std::fprintf(
            stderr, "advices: %s: cannot write: %s\n", out, platform::errorName(GetLastError()).c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::vector<const char*> positional;
    RouteOptions options(1, 1);
    const char* root = nullptr;
    const char* config = nullptr;
    const char* wav = nullptr;
    const char* waves = nullptr;
    std::string language = "german";
    long voice = 0;
    long step = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option at the very end of the line has no value, matches none of the value branches
        // and ends in the usage error below.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Calculates a route between two points (degrees) on a map set and its road network, as\n"
                "`route` does, and prints its advices with the guidance configuration PATH (a folder or\n"
                "an ADVISOR.SFS): one tab-separated line per advice (index, distance, manoeuvre code and\n"
                "name, advice kind, from street, to street, signpost, route number ahead, exit number,\n"
                "display text, spoken sentence). --drive STEP walks the route every STEP metres and prints\n"
                "each sentence as it is spoken (distance along the route, distance and time to the\n"
                "manoeuvre, manoeuvre code, display text, sentence). --language picks the sentences'\n"
                "language (default german), --voice the guidance kind (4 and 5 on foot). --wav writes the\n"
                "printed sentences as one WAV file from the waves of FOLDER/<language>_waves.sfs.\n"
                "Exit status: 0 advices printed, 1 no route, 2 usage error or a file that cannot be "
                "opened.\n",
                stdout);
            return 0;
        }
        // The null test makes a second --root a usage error, and --config, --wav and --waves work
        // the same way. The options without such a test, such as --type, may be repeated, and the
        // last one wins.
        if (arg == "--root" && hasValue && !root) {
            root = argv[++i];
        } else if (arg == "--config" && hasValue && !config) {
            config = argv[++i];
        } else if (arg == "--wav" && hasValue && !wav) {
            wav = argv[++i];
        } else if (arg == "--waves" && hasValue && !waves) {
            waves = argv[++i];
        } else if (arg == "--type" && hasValue) {
            const std::string type = argv[++i];
            if (type == "fast")
                options.routeMode = 1;
            else if (type == "short")
                options.routeMode = 0;
            else if (type == "mixed")
                options.routeMode = 2;
            else
                return usage(argc, argv, i - 1);
        } else if (arg == "--weight" && hasValue) {
            float weight = 0.0F;
            if (!parseFloat(argv[i + 1], weight) || weight < 0.0F || weight > 1.0F)
                return usage(argc, argv, i);
            options.mixedWeight = weight;
            ++i;
        } else if (arg == "--kind" && hasValue) {
            char* end = nullptr;
            // A number too large for strtol comes back as the largest long, which the range check
            // refuses, so errno is not needed here.
            const long kind = std::strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || kind < 0 || kind > 15)
                return usage(argc, argv, i);
            options.vehicleKind = std::int32_t(kind);
            ++i;
        } else if (arg == "--language" && hasValue) {
            language = argv[++i];
            // The index has already moved on to the value, so i - 1 names the option; branches
            // that have not moved yet pass i.
            if (language != "english" && language != "german")
                return usage(argc, argv, i - 1);
        } else if (arg == "--voice" && hasValue) {
            const std::string v = argv[++i];
            if (v != "0" && v != "1" && v != "4" && v != "5")
                return usage(argc, argv, i - 1);
            // Only four single digits get this far, so the conversion needs no check.
            voice = std::strtol(v.c_str(), nullptr, 10);
        } else if (arg == "--drive" && hasValue && step == 0) {
            char* end = nullptr;
            errno = 0;
            // Zero stands for "not given" and is refused as a value, so a repeated --drive is an
            // error and a later test for 0 reliably selects the list form.
            step = std::strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || errno != 0 || step <= 0 || step > 100000)
                return usage(argc, argv, i);
            ++i;
        } else if (arg.rfind("--", 0) == 0 || positional.size() >= 6) {
            // Reached by an unknown, repeated or incomplete option and by a seventh plain
            // argument. A negative coordinate such as -0.5 has a single dash and so counts as a
            // plain argument.
            return usage(argc, argv, i);
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() < 6)
        return usage("expected LEVELLIST ROADNET.rd FROMLON FROMLAT TOLON TOLAT");
    if (!config)
        return usage("missing --config PATH");
    // Either both are given or neither; later code tests one of the two and relies on the other.
    if ((wav != nullptr) != (waves != nullptr))
        return usage("--wav and --waves go together");
    if (wav && step == 0)
        return usage("--wav needs --drive");
    float coordinates[4];
    for (int k = 0; k < 4; ++k) {
        // Arguments 2 to 5 become coordinates 0 to 3: longitude and latitude of the start, then of
        // the destination.
        if (!parseFloat(positional[std::size_t(2 + k)], coordinates[k]))
            return usage((std::string("not a coordinate: ") + positional[std::size_t(2 + k)]).c_str());
    }
    const char* levelFile = positional[0];
    const char* networkFile = positional[1];
    const std::string containerName = language + "_waves.sfs";

    // The device root and the device paths of every file.
    std::u16string levelList;
    std::u16string profile;
    std::u16string configPath;
    std::u16string wavesPath;
    if (root) {
        std::error_code ec;
        const fs::path host = fs::absolute(root, ec);
        if (ec || tools::hostKind(host.string()) != tools::HostKind::Folder) {
            std::fprintf(stderr, "advices: %s: not a folder\n", root);
            return 2;
        }
        platform::setDeviceRoot(host.string());
        // With --root the arguments already are device paths and are taken as typed. They are not
        // checked on the host, so a wrong one shows up only when it is opened.
        profile = platform::fromUtf8(networkFile);
        levelList = platform::fromUtf8(levelFile);
        configPath = platform::fromUtf8(config);
        if (waves)
            wavesPath = platform::fromUtf8(std::string(waves) + "\\" + containerName);
    } else {
        // Returns the exit status along with printing, so each check can report and leave in one
        // statement.
        const auto problem = [](const char* file, const char* what) {
            std::fprintf(stderr, "advices: cannot open %s: %s\n", what, file);
            return 2;
        };
        if (tools::fileProblem(levelFile, false))
            return problem(levelFile, "map list");
        if (tools::fileProblem(networkFile, false))
            return problem(networkFile, "road network");
        const tools::HostKind configKind = tools::hostKind(config);
        if (configKind != tools::HostKind::Folder && configKind != tools::HostKind::Regular)
            return problem(config, "configuration");
        std::string wavesFile;
        if (waves) {
            wavesFile = (fs::path(waves) / containerName).string();
            if (tools::fileProblem(wavesFile, false))
                return problem(wavesFile.c_str(), "waves");
        }
        std::error_code ec;
        // The order matters, since the entries are picked by index below: network, map list,
        // configuration, then the waves if asked for. Resolving links and dots first is what lets
        // the textual path comparisons work.
        std::vector<fs::path> files { fs::weakly_canonical(fs::absolute(networkFile, ec), ec),
            fs::weakly_canonical(fs::absolute(levelFile, ec), ec),
            fs::weakly_canonical(fs::absolute(config, ec), ec) };
        if (waves)
            files.push_back(fs::weakly_canonical(fs::absolute(wavesFile, ec), ec));
        // The nearest folder above every file.
        fs::path top = files[0].parent_path();
        // The folder only ever moves up, so files it already covers stay covered. With /m/net/a.rd
        // and /m/lists/b it starts at /m/net, rises to /m for the second file, and the network's
        // device path becomes "\net\a.rd".
        for (const fs::path& file : files) {
            while (!top.empty() && top != top.root_path() && !within(file, top))
                top = top.parent_path();
        }
        if (ec || top.empty())
            return problem(networkFile, "road network");
        platform::setDeviceRoot(top.string());
        profile = devicePath(files[0], top);
        levelList = devicePath(files[1], top);
        configPath = devicePath(files[2], top);
        if (waves)
            wavesPath = devicePath(files[3], top);
    }
    platform::cesfs::registerModule();

    SpeechOptions speech;
    speech.languageCode = language == "english" ? 1 : 0;
    speech.guidanceKind = std::uint32_t(voice);
    speech.footFlag = voice == 4 || voice == 5;

    // Static because its address is handed to the registration, which must not be left pointing at
    // a local that is gone.
    static testsupport::FakeStyleLoader styles;
    registerMapDisplay({ &styles, nullptr, nullptr });
    RetrievalEngine::RetrievalEngineHandle handle
        = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
    if (!handle) {
        std::fputs("advices: map list: out of memory\n", stderr);
        return 2;
    }
    // A borrowed pointer: the handle must outlive every use of it, including the last close().
    auto* engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
    if (!engine->open(levelList)) {
        std::fprintf(stderr, "advices: cannot open map list: %s\n", levelFile);
        return 2;
    }
    const EngineIntfPtr access(static_cast<RetrievalEngine::EngineBase*>(engine));
    int status = 2;
    {
        // The inner scope ends the calculation, its result and the tables before the close() that
        // follows it. Each early return inside has to close the engine itself.
        const RouteCalculationPtr calc = RouteCalculation::create(access);
        if (!calc) {
            std::fputs("advices: route calculation: out of memory\n", stderr);
            engine->close();
            return 2;
        }
        if (!calc->openRouteData(profile.c_str())) {
            std::fprintf(stderr, "advices: cannot open road network: %s\n", networkFile);
            engine->close();
            return 2;
        }
        // The configuration must load before any advice is asked.
        const AdvisorTablesPtr tables = AdvisorConfig::instance().load(configPath, speech);
        // Caught here so that a bad configuration gets its own message; the list and drive forms
        // report a generator that could not be made as out of memory.
        if (!AdvisorConfig::instance().loaded() || !tables) {
            std::fprintf(stderr, "advices: cannot open configuration: %s\n", config);
            engine->close();
            return 2;
        }
        calc->setOptions(options);
        const FloatPoint from { coordinates[0], coordinates[1] };
        const FloatPoint to { coordinates[2], coordinates[3] };
        const RoutePointPtr destination = calc->createRoutePointFromCoordinates(to, -1);
        PositionRecord position;
        position.Longitude = from.x;
        position.Latitude = from.y;
        position.PositionTolerance = 0;
        position.matchedPoint = from;
        position.linkId = -1;
        const RouteCalcResult result = calc->calculate(position, destination, 0, nullptr, -1);
        // Both are tested because the drive form calls through the route without a check of its
        // own.
        if (result.status() != RouteCalculation::kFound || !result.route()) {
            std::fprintf(stderr, "advices: no route: status %" PRId32 "\n", result.status());
            status = 1;
        } else if (step == 0) {
            status = listAdvices(access, result, configPath, speech);
        } else {
            // Filled by the drive and read by the WAV writer, which runs only after a successful
            // drive. If writing fails the exit status becomes 2, although the lines are already
            // printed.
            std::vector<std::u16string> spoken;
            status = drive(access, result, configPath, speech, double(step), spoken);
            if (status == 0 && wav && !writeWav(wav, wavesPath, spoken))
                status = 2;
        }
    }
    engine->close();
    std::fflush(stdout);
    return status;
}
