// The capture's result (an MP4 file or a folder of frames) appears under its name only when it
// is complete: it is written as a hidden partial beside its target and renamed into place.
// A symbolic link given as the name is followed, and an existing target keeps its permissions,
// as qorpack does. Partials (".x.mp4.XXXXXX.part", ".frames.part-XXXXXX") of runs that were killed outright
// are removed by the next run to the same name.
//
//   CaptureOutput out;
//   if (!out.Prepare("x.mp4", false, &error)) ...   // nothing rendered yet; error names the file
//   write out.Partial() ... then out.Commit(&error), or out.Discard()
#pragma once

#include <string>
#include <sys/stat.h>

#include "leftovers/leftovers.h"

class CaptureOutput
{
  public:
    bool Prepare(const std::string &given, bool folder, std::string *error);
    const std::string &Partial() const { return m_Partial; }
    const std::string &Target() const { return m_Target; }
    bool Commit(std::string *error);
    // Removes the partial; also from the stop-signal thread, so it only unlinks what it names.
    void Discard();

  private:
    std::string m_Target, m_Partial;
    bool m_Folder = false, m_Existed = false;
    struct stat m_Existing {
    };
    OwnedPath m_Owner;
};
