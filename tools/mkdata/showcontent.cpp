/*
 * Reads the hand-written text files of the content folder into a ShowTexts and checks that each
 * has the shape the show needs. ReadLines does the common part, trimming lines and dropping
 * comments, and ReadShowTexts then applies the rules of each file in turn. The first problem ends
 * the reading with a message that names the file.
 */
#include "showcontent.h"

#include <fstream>
#include <set>

namespace {

std::string Trim(const std::string &s)
{
    // The set includes the carriage return, so files with Windows line ends read the same.
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Lines of a content file without '#' comment lines; blank lines kept when keepBlank.
bool ReadLines(const std::string &path, bool keepBlank, std::vector<std::string> *lines, std::string *error)
{
    // Appends to *lines without clearing it, so the caller must pass an empty vector.
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        // A '#' counts as a comment only at the start of the trimmed line; later in a line it is
        // ordinary text.
        if ((!t.empty() && t[0] == '#') || (t.empty() && !keepBlank))
            continue;
        lines->push_back(t);
    }
    // Blank lines at either end carry no meaning.
    while (!lines->empty() && lines->back().empty())
        lines->pop_back();
    while (!lines->empty() && lines->front().empty())
        lines->erase(lines->begin());
    return true;
}

} // namespace

bool IsGreetingName(const std::string &name)
{
    if (name.empty() || name.size() > 64)
        return false;
    // The names become file names, so path separators, dots and spaces must not pass. The explicit
    // ranges do not depend on the locale.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

bool ReadShowTexts(const std::string &contentDir, ShowTexts *texts, std::string *error)
{
    *texts = ShowTexts();
    // After a failure *texts may be partly filled and should not be used.
    const std::string greetings = contentDir + "/greetings.txt";
    if (!ReadLines(greetings, false, &texts->greetings, error))
        return false;
    if (int(texts->greetings.size()) != GREETING_COUNT) {
        *error = greetings + ": has " + std::to_string(texts->greetings.size()) + " names, the show needs " +
                 std::to_string(GREETING_COUNT);
        return false;
    }
    std::set<std::string> seen;
    for (const std::string &g : texts->greetings) {
        if (!IsGreetingName(g)) {
            *error = greetings + ": '" + g + "' is not a usable file name (letters, digits, '-' and '_' only)";
            return false;
        }
        // insert reports false in second when the name is already in the set. Two equal names
        // would claim the same file.
        if (!seen.insert(g).second) {
            *error = greetings + ": '" + g + "' is listed twice";
            return false;
        }
    }

    const std::string credits = contentDir + "/credits.txt";
    std::vector<std::string> lines;
    if (!ReadLines(credits, false, &lines, error))
        return false;
    for (const std::string &l : lines) {
        // Splits at the first colon, so 'Music: A: B' gives the role 'Music' and the name 'A: B'.
        const size_t colon = l.find(':');
        if (colon == std::string::npos || Trim(l.substr(colon + 1)).empty()) {
            *error = credits + ": '" + l + "' is not of the form 'role: name'";
            return false;
        }
        texts->credits.emplace_back(Trim(l.substr(0, colon)), Trim(l.substr(colon + 1)));
    }
    if (texts->credits.size() != 3) {
        *error = credits + ": needs exactly three lines, has " + std::to_string(texts->credits.size());
        return false;
    }

    const std::string logo = contentDir + "/logo.txt";
    if (!ReadLines(logo, false, &texts->logo, error))
        return false;
    if (texts->logo.size() != 2) {
        *error = logo + ": needs two lines (title and the line under it)";
        return false;
    }

    const std::string page = contentDir + "/page.txt";
    // Blank lines between paragraphs are kept here as part of the layout, and they count towards
    // the limit of 24.
    if (!ReadLines(page, true, &texts->page, error))
        return false;
    if (texts->page.empty() || texts->page.size() > 24) {
        *error = page + ": needs between 1 and 24 lines, has " + std::to_string(texts->page.size());
        return false;
    }

    const std::string cheers = contentDir + "/cheers.txt";
    // The vector still holds the three credit lines; without this the single cheers line would be
    // counted as the fourth and be refused.
    lines.clear();
    if (!ReadLines(cheers, false, &lines, error))
        return false;
    if (lines.size() != 1) {
        *error = cheers + ": needs exactly one line";
        return false;
    }
    texts->cheers = lines[0];
    return true;
}
