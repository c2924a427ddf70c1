// Writes the show directory: every file goes to a temporary name first and is renamed when
// complete, so an interrupted run never leaves a half-written file under a real name. Images
// are packed with qor3DPacker into ".paq" files next to where the demo unpacks them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/images.h"

class ShowWriter {
public:
    explicit ShowWriter(const std::string &outDir);
    ~ShowWriter();

    // Creates the folders and a scratch folder for files being written.
    bool Prepare(std::string *error);
    std::string Path(const std::string &relative) const { return m_Out + "/" + relative; }

    bool WriteFile(const std::string &relative, const std::vector<uint8_t> &bytes, std::string *error);
    bool WriteText(const std::string &relative, const std::string &text, std::string *error);
    bool CopyFile(const std::string &source, const std::string &relative, std::string *error);
    // Packs bytes into relative (a ".paq" name).
    bool WritePacked(const std::string &relative, const std::vector<uint8_t> &bytes, std::string *error);
    // Encodes the image as TGA and packs it into its stem plus ".paq".
    bool WriteImage(const ShowImage &image, std::string *error);
    // Removes files in the folder (relative) with the extension that are not in keep (file names).
    void RemoveStale(const std::string &folder, const std::string &extension, const std::vector<std::string> &keep);

private:
    std::string m_Out, m_Scratch;
    int m_Serial = 0;
};

// Review aid: every image as PNG plus a contact sheet "contact.png".
bool WritePreview(const std::string &dir, const std::vector<ShowImage> &images, std::string *error);
