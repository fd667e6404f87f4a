/*
 * Turns a slot number into a colour and hands the slots out to keywords. Swatches from a grid of
 * hues, saturations and brightnesses are filtered by their luminance in both appearances, then
 * ordered so that early slots lie far apart. A slot is a position in that order, so changing the
 * constants or the ordering recolours keywords that already hold one. Giving out slots looks at
 * ids and numbers alone, not at colours.
 */
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"

#include "VelmoraBase/text/CodePointOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <vector>

namespace velmora::MuseumKeywordPalette {

namespace {

constexpr int kHueSteps = 36;
constexpr double kLightLuminanceLimit = 0.28;
constexpr double kDarkLuminanceLimit = 0.12;
constexpr double kHueCycleStep = 0.618033988749895;

// The light and dark arrays share their indexes, from pale and bright at 0 to saturated and darker
// at 3.
constexpr std::array<double, 4> kLightSaturation { 0.42, 0.60, 0.78, 0.96 };
constexpr std::array<double, 4> kLightBrightness { 0.78, 0.65, 0.52, 0.39 };
constexpr std::array<double, 4> kDarkSaturation { 0.35, 0.55, 0.75, 0.95 };
constexpr std::array<double, 4> kDarkBrightness { 0.98, 0.86, 0.74, 0.62 };

// The hue is a fraction of the circle, from 0 to below 1; the other two are indexes into the
// arrays above, not values.
struct Swatch {
    double hue = 0;
    int saturation = 0;
    int brightness = 0;
};

using Rgb = std::array<double, 3>;

Components componentsOf(const Swatch& swatch, bool dark)
{
    const auto& saturation = dark ? kDarkSaturation : kLightSaturation;
    const auto& brightness = dark ? kDarkBrightness : kLightBrightness;
    return { swatch.hue, saturation[static_cast<std::size_t>(swatch.saturation)],
        brightness[static_cast<std::size_t>(swatch.brightness)] };
}

// HSV to RGB by sixths of the hue circle: c is the spread between the strongest and the weakest
// channel, x places the middle one, and m lifts all three to the brightness. Hue 0.25 in light at
// indexes 0 and 0 gives h6 = 1.5, sector 1, c = 0.3276, x = 0.1638 and m = 0.4524, so about
// (0.616, 0.780, 0.452).
Rgb rgbOf(const Swatch& swatch, bool dark)
{
    const Components hsv = componentsOf(swatch, dark);
    const double h6 = hsv.hue * 6.0;
    const double c = hsv.brightness * hsv.saturation;
    const double x = c * (1.0 - std::fabs((h6 - 2.0 * std::trunc(h6 / 2.0)) - 1.0));
    const double m = hsv.brightness - c;
    Rgb rgb;
    switch (static_cast<long long>(std::trunc(h6)) % 6) {
    case 0:
        rgb = { c, x, 0 };
        break;
    case 1:
        rgb = { x, c, 0 };
        break;
    case 2:
        rgb = { 0, c, x };
        break;
    case 3:
        rgb = { 0, x, c };
        break;
    case 4:
        rgb = { x, 0, c };
        break;
    default:
        rgb = { c, 0, x };
        break;
    }
    return { rgb[0] + m, rgb[1] + m, rgb[2] + m };
}

double luminance(const Rgb& rgb)
{
    const auto linear
        = [](double u) { return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4); };
    return (0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1])) + 0.0722 * linear(rgb[2]);
}

double squaredDistance(const Rgb& a, const Rgb& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < 3; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// Every swatch that reads on both appearances, farthest-first from the
// middle candidate, so that neighbouring slots differ the most.
std::vector<Swatch> buildPalette()
{
    struct Candidate {
        Swatch swatch;
        Rgb light;
        Rgb dark;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < kHueSteps; ++i) {
        for (int s = 0; s < 4; ++s) {
            for (int b = 0; b < 4; ++b) {
                const Swatch swatch { static_cast<double>(i) / kHueSteps, s, b };
                const Rgb light = rgbOf(swatch, false);
                const Rgb dark = rgbOf(swatch, true);
                // The limits must let at least one swatch through, since components() divides by
                // the palette's size.
                if (luminance(light) < kLightLuminanceLimit && luminance(dark) > kDarkLuminanceLimit)
                    candidates.push_back({ swatch, light, dark });
            }
        }
    }

    const std::size_t n = candidates.size();
    // Holds each candidate's distance to the nearest swatch chosen so far; -1 marks the chosen
    // ones, so max_element passes over them while others remain.
    std::vector<double> distance(n, std::numeric_limits<double>::max());
    std::vector<Swatch> ordered;
    ordered.reserve(n);
    std::size_t next = n / 2;
    for (std::size_t round = 0; round < n; ++round) {
        ordered.push_back(candidates[next].swatch);
        distance[next] = -1;
        for (std::size_t k = 0; k < n; ++k) {
            if (distance[k] < 0)
                continue;
            // Two swatches count as only as far apart as they are in the appearance where they are
            // closer.
            const double d = std::min(squaredDistance(candidates[k].dark, candidates[next].dark),
                squaredDistance(candidates[k].light, candidates[next].light));
            distance[k] = std::min(distance[k], d);
        }
        next = static_cast<std::size_t>(
            std::max_element(distance.cbegin(), distance.cend()) - distance.cbegin());
    }
    return ordered;
}

const std::vector<Swatch>& palette()
{
    static const std::vector<Swatch> ordered = buildPalette();
    return ordered;
}

} // namespace

int size()
{
    return static_cast<int>(palette().size());
}

Components components(int slot, bool dark)
{
    const std::vector<Swatch>& ordered = palette();
    const int n = static_cast<int>(ordered.size());
    const int at = std::max(slot, 0);
    Swatch swatch = ordered[static_cast<std::size_t>(at % n)];
    // Each full turn through the palette shifts the hue, and only the fraction is kept. With 100
    // swatches, slot 250 is swatch 50 after two turns: a hue of 0.5 becomes about 1.736, then
    // 0.736.
    const double hue = swatch.hue + (at / n) * kHueCycleStep;
    swatch.hue = hue - std::trunc(hue);
    return componentsOf(swatch, dark);
}

QColor color(int slot, bool dark)
{
    const Components c = components(slot, dark);
    return QColor::fromHsvF(
        static_cast<float>(c.hue), static_cast<float>(c.saturation), static_cast<float>(c.brightness), 1.0F);
}

void assign(MuseumRules& rules)
{
    palette();
    // Going by id makes the outcome independent of list positions, which saveKeyword changes by
    // moving the saved keyword to the end.
    std::vector<qsizetype> order(static_cast<std::size_t>(rules.keywords.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return CodePointOrder::compare(rules.keywords[a].id, rules.keywords[b].id) < 0;
    });

    // Held slots are settled for all keywords, disabled and pending ones too, before any is given
    // out; otherwise a keyword without one could take a slot that a later id holds.
    std::set<int> used;
    for (qsizetype index : order) {
        MuseumKeyword& keyword = rules.keywords[index];
        if (!keyword.colorSlot)
            continue;
        if (*keyword.colorSlot < 0 || !used.insert(*keyword.colorSlot).second)
            keyword.colorSlot.reset();
    }
    // Slots are only added from here on, so `next` never has to go back. With 0 and 2 held, two
    // keywords without a slot get 1 and 3.
    int next = 0;
    for (qsizetype index : order) {
        MuseumKeyword& keyword = rules.keywords[index];
        if (!keyword.isMaintained() || keyword.colorSlot)
            continue;
        while (used.contains(next))
            ++next;
        keyword.colorSlot = next;
        used.insert(next);
        ++next;
    }
}

} // namespace velmora::MuseumKeywordPalette
