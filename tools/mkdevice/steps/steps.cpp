/*
 * Maps the step names to their input and run functions and looks them up by name, with one
 * replaceable extra entry for tests.
 */
#include "tools/mkdevice/steps/steps.h"

namespace mkdevice {

const std::vector<StepDefinition>& stepTable()
{
    // Later content adds its steps here, one line each.
    static const std::vector<StepDefinition> table = {
        { "guidance", guidanceInputs, guidanceRun },
        { "tmc", tmcInputs, tmcRun },
        { "demo-drive", demoDriveInputs, demoDriveRun },
        { "symbol-fonts", symbolFontsInputs, symbolFontsRun },
        { "skins", skinsInputs, skinsRun },
        { "splash", splashInputs, splashRun },
    };
    return table;
}

namespace {
// Not owned; null means that no test step is set.
const StepDefinition* g_testStep = nullptr;
} // namespace

void setTestStep(const StepDefinition* step) { g_testStep = step; }

const StepDefinition* findStep(std::string_view name)
{
    // Checked first, so a test step hides a table step of the same name.
    if (g_testStep && name == g_testStep->name)
        return g_testStep;
    for (const StepDefinition& step : stepTable())
        if (name == step.name)
            return &step;
    return nullptr;
}

} // namespace mkdevice
