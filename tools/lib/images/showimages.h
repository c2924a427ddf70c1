// The show's images: every texture the demo loads except the creature's skin, generated from
// code and the texts in content/. Each image knows the path the demo reads it from (without the
// extension), its size and its depth.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ShowTexts {
    std::vector<std::string> logo;                              // title, then subtitle
    std::vector<std::string> page;                              // the rising page, line by line
    std::vector<std::pair<std::string, std::string>> credits;  // three (role, name) lines
    std::vector<std::string> greetings;                         // the greeting names, show order
    std::string cheers;                                         // word on the cheers picture
};

struct ShowImage {
    std::string stem; // relative to the show directory, with doubled slashes ("data//textures//stone")
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels; // top row first, RGB(A) or grey
};

// Fills images with the whole set; false with a message in error when a font cannot be read.
bool GenerateShowImages(const ShowTexts &texts, std::vector<ShowImage> *images, std::string *error);

// Folder of the greeting logos and the file stem of one greeting.
constexpr const char *GREETINGS_DIR = "data//textures//greets//";
constexpr int GREETING_COUNT = 39;
