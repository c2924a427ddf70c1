// Temporary files and folders that say whose they are. The process that makes one keeps it
// locked (flock) for as long as it lives; the lock goes with the process however it ends, even
// by SIGKILL. A later run can therefore tell what a killed run left from what a live one is
// still writing, and remove only the former.
//
//   std::string name = dir + "/.x.mp4.XXXXXX.part";
//   OwnedPath part;
//   if (!part.Create(&name, 5, false)) ... errno says why
//   RemoveOrphans(dir, ".x.mp4.", ".part");   // leftovers of killed runs; `part` stays
//   ...
//   part.Release();                            // after renaming or removing it
#pragma once

#include <string>

class OwnedPath
{
  public:
    OwnedPath() = default;
    OwnedPath(const OwnedPath &) = delete;
    OwnedPath &operator=(const OwnedPath &) = delete;
    ~OwnedPath() { Release(); }

    // Makes a file (mode 0600) or a folder (mode 0700) from a mkstemp-style template whose six
    // X's are followed by `suffixLength` more characters, and locks it. False with errno set.
    bool Create(std::string *templ, int suffixLength, bool directory);
    // Drops the lock (the path itself stays as it is).
    void Release();

  private:
    int m_Fd = -1;
};

// Removes the entries of `dir` named exactly prefix + six letters or digits (the template's
// X's) + suffix that no live process holds, files and folders alike; links, pipes and any other
// name stay. Returns how many it removed.
int RemoveOrphans(const std::string &dir, const std::string &prefix, const std::string &suffix);
