// An image's samples taken apart and put together again as PDF stores them, and made smaller.
#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// One byte a sample, rows without padding.
struct Samples
{
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<quint8> values; // width * height * components

    quint8 at(int x, int y, int component) const
    {
        return values[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(components) + std::size_t(component)];
    }
};

// How a sample's bits relate to its byte: intensities are stretched to 0..255 so that they can be
// averaged and encoded as JPEG, palette indices are kept as they are.
enum class SampleMeaning { Intensity, PaletteIndex };

// Rows of bits (1, 2, 4, 8) bits a sample, each row padded to whole bytes as PDF stores them. Empty
// when data is too short for the image.
std::optional<Samples> unpackedSamples(std::string_view data, int width, int height, int components, int bits,
                                       SampleMeaning meaning);
std::string packedSamples(const Samples &samples, int bits, SampleMeaning meaning);

// Each new sample the mean of the old ones its area covers, parts of samples weighed by their part.
Samples averagedTo(const Samples &samples, int width, int height);
// Each new sample the old one at its centre: palette indices have no mean.
Samples pickedTo(const Samples &samples, int width, int height);
// Every sample made 0 or 255, whichever is nearer: black and white stays black and white.
void makeTwoLevel(Samples &samples);

} // namespace tarvelo
