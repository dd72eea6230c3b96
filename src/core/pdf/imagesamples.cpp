// Unpacking, packing and resampling an image's samples.
#include "pdf/imagesamples.h"

#include <algorithm>
#include <cmath>

namespace tarvelo {

namespace {

// The highest value a sample of this many bits can hold: 1 for one bit, 3 for two, 15 for four,
// 255 for eight. It serves both as a mask and as the divisor when intensities are scaled.
int largestValue(int bits)
{
    return (1 << bits) - 1;
}

// Adding 7 before dividing rounds a part-filled byte up: 10 one-bit samples give 17 / 8 = 2 bytes.
// The factors are widened first so that the product isn't computed in int.
std::size_t rowBytes(int width, int components, int bits)
{
    return (std::size_t(width) * std::size_t(components) * std::size_t(bits) + 7) / 8;
}

// The old samples that make up new sample `index` along one axis, with their weights (summing to 1).
struct Contribution
{
    int source;
    float weight;
};

// Lists the old samples under each new one. From 5 to 2 the scale is 2.5: new sample 0 takes old 0
// and 1 at weight 0.4 each and old 2 at 0.2, and new sample 1 takes the other half of old 2 at
// 0.2, then 3 and 4 at 0.4 each.
std::vector<std::vector<Contribution>> contributions(int from, int to)
{
    const double scale = double(from) / double(to);
    std::vector<std::vector<Contribution>> all(static_cast<std::size_t>(to));
    for (int index = 0; index < to; ++index) {
        const double start = index * scale;
        // Capped at the old length, since rounding in the product could otherwise reach a source
        // one past the end.
        const double end = std::min(double(from), (index + 1) * scale);
        for (int source = int(start); source < end; ++source) {
            const double covered = std::min(end, source + 1.0) - std::max(start, double(source));
            if (covered > 0)
                all[std::size_t(index)].push_back({source, float(covered / scale)});
        }
    }
    return all;
}

Samples emptyLike(const Samples &samples, int width, int height)
{
    return {width, height, samples.components,
            std::vector<quint8>(std::size_t(width) * std::size_t(height) * std::size_t(samples.components))};
}

} // namespace

std::optional<Samples> unpackedSamples(std::string_view data, int width, int height, int components, int bits,
                                       SampleMeaning meaning)
{
    const std::size_t stride = rowBytes(width, components, bits);
    // Data longer than the image needs is accepted, and what follows the last row is ignored.
    if (width <= 0 || height <= 0 || components <= 0 || data.size() < stride * std::size_t(height))
        return std::nullopt;
    Samples samples{width, height, components, {}};
    samples.values.resize(std::size_t(width) * std::size_t(height) * std::size_t(components));
    const int largest = largestValue(bits);
    // Eight-bit intensities already span 0 to 255, and palette indices must keep their number to
    // find their colour.
    const bool stretch = meaning == SampleMeaning::Intensity && bits < 8;
    const std::size_t perRow = std::size_t(width) * std::size_t(components);
    for (std::size_t row = 0; row < std::size_t(height); ++row) {
        const auto *bytes = reinterpret_cast<const quint8 *>(data.data()) + row * stride;
        quint8 *into = samples.values.data() + row * perRow;
        for (std::size_t sample = 0; sample < perRow; ++sample) {
            const std::size_t bit = sample * std::size_t(bits);
            // The first sample sits in the highest bits. With 2 bits a sample, sample 1 starts at
            // bit 2, so the byte is shifted right by 8 - 2 - 2 = 4 and masked with 3. Widths of 1,
            // 2, 4 and 8 divide a byte evenly, so no sample straddles two.
            const int value = (bytes[bit / 8] >> (8 - bits - int(bit % 8))) & largest;
            // Half the divisor is added to round to nearest: a 4-bit 7 becomes (1785 + 7) / 15 =
            // 119.
            into[sample] = quint8(stretch ? (value * 255 + largest / 2) / largest : value);
        }
    }
    return samples;
}

std::string packedSamples(const Samples &samples, int bits, SampleMeaning meaning)
{
    const std::size_t stride = rowBytes(samples.width, samples.components, bits);
    // Starts as zeros because samples are ORed in below; the padding bits at a row's end stay
    // zero.
    std::string data(stride * std::size_t(samples.height), '\0');
    const int largest = largestValue(bits);
    const bool squeeze = meaning == SampleMeaning::Intensity && bits < 8;
    const std::size_t perRow = std::size_t(samples.width) * std::size_t(samples.components);
    for (std::size_t row = 0; row < std::size_t(samples.height); ++row) {
        auto *bytes = reinterpret_cast<quint8 *>(data.data()) + row * stride;
        const quint8 *from = samples.values.data() + row * perRow;
        for (std::size_t sample = 0; sample < perRow; ++sample) {
            // Reverses the stretch with rounding: 119 at 4 bits gives (1785 + 127) / 255 = 7
            // again. At one bit, 127 gives 0 and 128 gives 1, the same split as makeTwoLevel.
            // Other values are capped so that they can't spill into a neighbour's bits.
            const int value = squeeze ? (from[sample] * largest + 127) / 255 : std::min<int>(from[sample], largest);
            const std::size_t bit = sample * std::size_t(bits);
            bytes[bit / 8] |= quint8(value << (8 - bits - int(bit % 8)));
        }
    }
    return data;
}

// Works in two passes, rows first and columns second, so the cost is that of two short sums rather
// than one over the whole area, and the intermediate result is a single old row of floats.
Samples averagedTo(const Samples &samples, int width, int height)
{
    Samples result = emptyLike(samples, width, height);
    const auto across = contributions(samples.width, width);
    const auto down = contributions(samples.height, height);
    const std::size_t components = std::size_t(samples.components);
    const std::size_t oldRow = std::size_t(samples.width) * components;
    // One row of the rows a new row covers, mixed; then its columns.
    std::vector<float> mixed(oldRow);
    for (int y = 0; y < height; ++y) {
        std::fill(mixed.begin(), mixed.end(), 0.0f);
        for (const Contribution &row : down[std::size_t(y)]) {
            const quint8 *from = samples.values.data() + std::size_t(row.source) * oldRow;
            for (std::size_t sample = 0; sample < oldRow; ++sample)
                mixed[sample] += row.weight * float(from[sample]);
        }
        quint8 *into = result.values.data() + std::size_t(y) * std::size_t(width) * components;
        for (int x = 0; x < width; ++x) {
            for (std::size_t component = 0; component < components; ++component) {
                float value = 0;
                for (const Contribution &column : across[std::size_t(x)])
                    value += column.weight * mixed[std::size_t(column.source) * components + component];
                // Rounding happens once, after both passes. The clamp catches float weights that
                // sum to slightly more than 1.
                into[std::size_t(x) * components + component] = quint8(std::clamp(std::lround(value), 0L, 255L));
            }
        }
    }
    return result;
}

Samples pickedTo(const Samples &samples, int width, int height)
{
    Samples result = emptyLike(samples, width, height);
    const std::size_t components = std::size_t(samples.components);
    for (int y = 0; y < height; ++y) {
        // The half aims at the middle of the new sample: from 5 rows to 2, row 0 picks old row 1
        // (1.25) and row 1 picks old row 3 (3.75).
        const int oldY = int((y + 0.5) * samples.height / height);
        for (int x = 0; x < width; ++x) {
            const int oldX = int((x + 0.5) * samples.width / width);
            for (std::size_t component = 0; component < components; ++component)
                result.values[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * components + component] =
                    samples.at(oldX, oldY, int(component));
        }
    }
    return result;
}

void makeTwoLevel(Samples &samples)
{
    for (quint8 &value : samples.values)
        value = value >= 128 ? 255 : 0;
}

} // namespace tarvelo
