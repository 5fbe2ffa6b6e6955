// Steps: generated content of the demo device. A step is a function in this
// folder, registered by name in the table of steps.cpp and named by a "step"
// line of the manifest. It declares its inputs, from which mkdevice makes its
// key (with the mkdevice executable itself): an unchanged key skips the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mkdevice {

// What a step may do. Files and folders are written by device path, with the
// write rules of every mkdevice content (compared first, replaced atomically,
// removed when a later run no longer ships them). While a step runs, the
// platform's device root is the root being built, so the step reads what
// earlier manifest lines wrote by its device path.
class StepContext {
public:
    virtual ~StepContext() = default;
    [[nodiscard]] virtual bool writeFile(const std::u16string& devicePath, std::string_view bytes) = 0;
    [[nodiscard]] virtual bool makeFolder(const std::u16string& devicePath) = 0;
    // The value of a manifest folder variable ("PROGRAM"), empty when undefined.
    virtual std::u16string variable(const std::string& name) const = 0;
    virtual const std::string& dataDir() const = 0;
    virtual const std::string& sharedDir() const = 0;
    // A folder for expensive results that survive --reset.
    virtual const std::string& cacheDir() const = 0;
};

struct StepInputs {
    std::vector<std::string> dataPaths; // files and folders below the data folder
    std::vector<std::string> sharedPaths; // below the shared-data folder
    bool needsShared = false; // skipped when a shared path is missing
};

struct StepDefinition {
    const char* name;
    // The inputs for these arguments; false with `error` for arguments the step does not take.
    bool (*inputs)(const std::vector<std::string>& args, StepInputs& inputs, std::string& error);
    bool (*run)(StepContext& context, const std::vector<std::string>& args, std::string& error);
};

// The steps of the table, each in its own file of this folder.
bool guidanceInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error);
bool guidanceRun(StepContext& context, const std::vector<std::string>& args, std::string& error);
bool tmcInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error);
bool tmcRun(StepContext& context, const std::vector<std::string>& args, std::string& error);
bool demoDriveInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error);
bool demoDriveRun(StepContext& context, const std::vector<std::string>& args, std::string& error);
bool symbolFontsInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error);
bool symbolFontsRun(StepContext& context, const std::vector<std::string>& args, std::string& error);
bool skinsInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error);
bool skinsRun(StepContext& context, const std::vector<std::string>& args, std::string& error);
bool splashInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error);
bool splashRun(StepContext& context, const std::vector<std::string>& args, std::string& error);

// The symbol font build script, tools/symbolfont/build.py, compiled in.
std::string_view symbolFontScript();

// The registered steps.
const std::vector<StepDefinition>& stepTable();
// A step of the table by name, or the test step (below) of that name.
const StepDefinition* findStep(std::string_view name);

// For tests of the step machinery: one more step that findStep finds until
// it is set to null. The definition must outlive its use.
void setTestStep(const StepDefinition* step);

} // namespace mkdevice
