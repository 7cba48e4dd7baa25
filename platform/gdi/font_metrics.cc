#include "platform/gdi/font_metrics.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <strings.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform::gdi {
namespace {

// Cell height of a font created with height 0.
constexpr double kDefaultCellHeight = 16.0;
// The letters whose mean width is the system's average character width.
constexpr const char* kAverageSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

constexpr std::array<std::pair<const char*, const char*>, 9> kSubstitutes = {{
    {"Arial", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Tahoma", "Liberation Sans"},
    {"System", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
}};

// GCC names an AddressSanitizer build with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define LUMO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(LUMO_ADDRESS_SANITIZER)
// Sanitized builds check for leaks at exit: the font caches are released
// first so that only real leaks are reported.
void ReleaseFontCachesAtExit() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
}
#else
void ReleaseFontCachesAtExit() {}
#endif

void SelectFace(cairo_t* cr, const Font& font) {
    ReleaseFontCachesAtExit();
    std::string family = SubstituteFace(font.face);
    cairo_select_font_face(cr, family.c_str(),
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

// Ascent and descent of the selected face for an em of one pixel, measured
// large so that hinting does not distort them.
struct UnitExtents {
    double ascent;
    double descent;
};

UnitExtents MeasureUnit(cairo_t* cr) {
    cairo_set_font_size(cr, 1000.0);
    cairo_font_extents_t unit;
    cairo_font_extents(cr, &unit);
    return {unit.ascent / 1000.0, unit.descent / 1000.0};
}

// Em size in pixels: a negative height is the character (em) height, a
// positive one the cell height, which the face's own proportions turn into em.
double EmSize(const UnitExtents& unit, const Font& font) {
    if (font.height < 0) {
        return -double(font.height);
    }
    double cell = font.height > 0 ? font.height : kDefaultCellHeight;
    double cell_per_em = unit.ascent + unit.descent;
    return cell_per_em > 0 ? cell / cell_per_em : cell;
}

// Whole pixels as the system counts them: the cell and the ascent round up,
// the descent is what remains.
int32_t CeilPixels(double value) {
    return int32_t(std::ceil(value - 1e-6));
}

double SampleAverageWidth(cairo_t* cr) {
    cairo_text_extents_t sample;
    cairo_text_extents(cr, kAverageSample, &sample);
    return sample.x_advance / 52.0;
}

}  // namespace

std::string SubstituteFace(std::string_view face) {
    for (const auto& [system, installed] : kSubstitutes) {
        if (face.size() == std::string_view(system).size() &&
            strncasecmp(face.data(), system, face.size()) == 0) {
            return installed;
        }
    }
    return face.empty() ? "Liberation Sans" : std::string(face);
}

FontMetrics ApplyFont(cairo_t* cr, const Font& font) {
    SelectFace(cr, font);
    UnitExtents unit = MeasureUnit(cr);
    double em = EmSize(unit, font);
    cairo_set_font_size(cr, em);
    if (font.width > 0) {
        double natural = SampleAverageWidth(cr);
        if (natural > 0) {
            cairo_matrix_t matrix;
            cairo_matrix_init_scale(&matrix, em * font.width / natural, em);
            cairo_set_font_matrix(cr, &matrix);
        }
    }
    FontMetrics metrics;
    metrics.height = CeilPixels((unit.ascent + unit.descent) * em);
    metrics.ascent = std::min(metrics.height, CeilPixels(unit.ascent * em));
    metrics.descent = metrics.height - metrics.ascent;
    metrics.internal_leading = std::max(0, metrics.height - int32_t(std::lround(em)));
    metrics.average_char_width = int32_t(std::lround(SampleAverageWidth(cr)));
    return metrics;
}

}  // namespace platform::gdi
