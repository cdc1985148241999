// The words the bash completion of vexacap offers, printed by the hidden `vexacap
// --complete-words` from the tool's own tables, so that the completion script built from them
// never lags behind the tool: the commands, each command's options and their values from its
// usage line, and the settings that `set` and `capture --set` take.
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "command.h"
#include "settings.h"

int print_completion_words() {
    std::string names;
    for (const Command* command : commands()) names += std::string(" ") + command->name;
    std::printf("commands%s\n", names.c_str());
    // "[--format rgb|grey]": the option, and the values it offers when the usage lists them.
    static const std::regex option(R"((--[a-z0-9-]+)( [a-z0-9]+(\|[a-z0-9]+)+)?)");
    for (const Command* command : commands()) {
        const std::string usage = command->usage;
        std::string options = " ";  // " --a  --b " while it is searched
        for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it) {
            if (options.find(" " + (*it)[1].str() + " ") != std::string::npos) continue;
            options += (*it)[1].str() + " ";
            if ((*it)[2].matched) {
                std::string values = (*it)[2].str();
                for (char& c : values)
                    if (c == '|') c = ' ';
                std::printf("values %s %s%s\n", command->name, (*it)[1].str().c_str(),
                            values.c_str());
            }
        }
        std::printf("options %s%s--help\n", command->name, options.c_str());
        // "show INDEX [GROUP] | save INDEX GROUP ...": the words that choose a form of the command.
        static const std::regex form(R"((^|\|\s*)([a-z][a-z-]*) )");
        std::string forms;
        for (std::sregex_iterator it(usage.begin(), usage.end(), form), end; it != end; ++it)
            forms += " " + (*it)[2].str();
        if (!forms.empty()) std::printf("forms %s%s\n", command->name, forms.c_str());
    }
    // setting_lines(): "  NAME what it takes", one a line.
    std::istringstream lines(setting_lines());
    std::string settings;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        if (words >> name) settings += " " + name;
    }
    std::printf("settings%s\n", settings.c_str());
    return 0;
}
