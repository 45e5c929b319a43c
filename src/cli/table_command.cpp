#include "cli/table_command.h"

namespace kestrune::cli {

int RunTable(const std::vector<std::string>&)
{
    return 2;
}

}  // namespace kestrune::cli
