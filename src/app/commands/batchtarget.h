#pragma once
// Where a batch (Parse All, the watched folder, Fetch Mail) sends its records: one export file,
// or "By form", each message to the export file of the form that takes it.

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "core/forms.h"
#include "extract/exportindex.h"
#include "intake/formsink.h"
#include "intake/intake.h"

namespace kestrune {

// The target "By form", passed where an export file's path goes; no path is ever this.
inline constexpr std::string_view kByFormTarget = "<by form>";

inline bool IsByForm(std::string_view target)
{
    return target == kByFormTarget;
}

// Where a batch exported, as its summary line says it: "to Orders.txt", or "by form".
QString ExportedWhere(const std::string& target);
// "1 duplicate", "2 duplicates", grouped as the locale does.
QString DuplicatesText(std::size_t count);

// "; Orders: 12, Contact: 3; 40 not form responses" after a run by form; empty otherwise.
QString FormCountsText(const IntakeCounts& counts);

// The sink of one run into the target, made on the run's worker. For "By form" it reads the
// forms and points options at them.
class BatchSink {
public:
    // password: for a form's PostgreSQL database that libpq finds none for.
    BatchSink(const std::string& appPath, const std::string& iniFile, const std::string& target,
              IntakeOptions& options, PasswordSource password = {});
    IntakeSink& sink();

private:
    FormSet forms_;
    std::optional<ExportTarget> file_;
    std::optional<ExportSink> fileSink_;
    std::optional<FormSink> formSink_;
};

}  // namespace kestrune
