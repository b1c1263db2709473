// Pictures of the screen, in one run:
//  1. the demo's main panel at 1334 x 750 through render::Renderer (scene
//     walk, lookups, layout cache, drawing, read-back), next to painting the
//     same rectangles, picture and glyph runs straight with cairo and reading
//     the pixels back the same way; goal: at most 1.5 times;
//  2. a frame of the same scene with the runner's shot check and no shots
//     asked for, next to the frame without it; goal: nothing measurable.
// Each figure is the median of --repeat passes (default 7), the two sides
// interleaved.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/BundleFormat.h"
#include "engine/Clock.h"
#include "engine/ComponentRegistry.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "engine/UIComponents.h"
#include "engine/UIRegistry.h"
#include "render/Picture.h"
#include "render/Renderer.h"
#include "tools/Shots.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives an empty string when the file can't be opened.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: of four, the third. The vector must not be empty, which a repeat count of
// at least 1 ensures.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The first scene's GUI camera and canvas, with the demo's main panel under
// it and the texts its script writes.
void buildScene() {
  const std::string source = VELMOR_SOURCE_DIR;
  const std::string bg = readFile(source + "/content/demo/bundles/common/bg.png");
  std::string error;
  // Static, so the bundle stays referenced after this function returns, while main goes on drawing
  // the scene.
  static std::shared_ptr<engine::AssetBundle> common;
  // The bundle is written and loaded in memory, with the picture as its single asset, "bg".
  common = engine::AssetBundle::LoadFromMemoryImmediate(
      engine::writeBundle("common.varn3d",
                          {{"bg", engine::BundleAssetType::Sprite,
                            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bg.data()), bg.size())}},
                          &error),
      &error);
  const std::string panel = readFile(source + "/content/demo/bundles/ui/mainui_asset/MainPanel.prefab.json");
  // The prefab's text is pasted in as the canvas's one child, so it has to be a single JSON
  // object. The reference resolution equals the screen size main sets, which makes the canvas
  // scale 1 and lets StraightCairo use the same coordinates as pixels.
  const std::string sceneText = R"({"objects": [
    {"name": "GuiCamera", "layer": "UI", "transform": {"position": [0, 0, 0]},
     "components": [{"type": "Camera", "clearFlags": "SolidColor", "cullingMask": ["UI"], "orthographic": true}]},
    {"name": "Canvas", "layer": "UI", "rect": {},
     "components": [{"type": "Canvas", "renderMode": "ScreenSpaceCamera", "planeDistance": 100, "worldCamera": "GuiCamera"},
                    {"type": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1334, 750],
                     "matchWidthOrHeight": 1}],
     "children": [)" + panel + "]}]}";
  auto loaded = engine::SceneManager::LoadSceneFromText(sceneText, "bench.scene.json");
  if (!loaded.ok) std::fprintf(stderr, "render_bench: %s\n", loaded.error.c_str());
  // Paths are relative to the main panel. An object that isn't found is skipped, but one that is
  // found must have a Text component.
  auto text = [](const char* path, const std::string& value) {
    if (auto* g = engine::GameObject::Find(std::string("Canvas/MainPanel/") + path))
      g->GetComponent<engine::Text>()->text = value;
  };
  text("Title", "Velmor");
  text("Tagline", "The demo game, booted headless");
  text("Card/Server", "Server: <color=#f3c13a>127.0.0.1</color>");
  text("BtnStart/Label", "Start");
  engine::Engine::instance().step();
}

// The same picture painted by hand: the panel's picture stretched, the card
// and the button with its shadow, and the five labels' glyphs (shaped once,
// before timing) with the title's shadow and the server line's outline.
class StraightCairo {
 public:
  // Does all the work that should stay out of the timing: opens the fonts, decodes the picture
  // into a cairo surface and shapes the labels. paint() then only draws and reads back.
  StraightCairo() {
    FT_Init_FreeType(&ft_);
    FT_New_Face(ft_, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &regular_);
    FT_New_Face(ft_, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &bold_);
    // A cairo face made this way uses the FreeType face without owning it, so regular_ and bold_
    // have to stay open as long as these are drawn with.
    regularFace_ = cairo_ft_font_face_create_for_ft_face(regular_, FT_LOAD_NO_HINTING);
    boldFace_ = cairo_ft_font_face_create_for_ft_face(bold_, FT_LOAD_NO_HINTING);
    const std::string bg = readFile(std::string(VELMOR_SOURCE_DIR) + "/content/demo/bundles/common/bg.png");
    auto picture = render::DecodePng(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bg.data()), bg.size()));
    bg_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture->width, picture->height);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(bg_));
    for (int i = 0; i < picture->width * picture->height; ++i) {
      const uint8_t* p = &picture->rgba[static_cast<size_t>(i) * 4];
      // ARGB32 is a native 32-bit word with alpha on top: RGBA bytes 10 20 30 FF become
      // 0xFF102030. The colours are stored without multiplying by alpha, which matches cairo's
      // format for opaque pixels. Indexing by i alone works because a row of this format has no
      // padding.
      data[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    // The pixels were written without cairo's knowledge; this makes it drop anything it cached of
    // the surface.
    cairo_surface_mark_dirty(bg_);
    // Glyphs once, as a renderer with a layout cache has them.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    // Shaping needs a context with a font set, and a context needs a target; nothing is drawn on
    // this one.
    cairo_t* cr = cairo_create(scratch);
    // The order matters: paint() picks the shadow and the outline by index, 0 for the title and 2
    // and 3 for the server line. That line is two runs because a run has one colour; 0.95, 0.76,
    // 0.23 is the #f3c13a of the scene's text.
    runs_.push_back(shape(cr, boldFace_, 72, 520, 185, "Velmor", {0.98, 0.93, 0.8}));
    runs_.push_back(shape(cr, regularFace_, 30, 410, 265, "The demo game, booted headless", {0.75, 0.82, 0.92}));
    runs_.push_back(shape(cr, regularFace_, 26, 407, 345, "Server: ", {1, 1, 1}));
    runs_.push_back(shape(cr, regularFace_, 26, 510, 345, "127.0.0.1", {0.95, 0.76, 0.23}));
    runs_.push_back(shape(cr, boldFace_, 32, 620, 506, "Start", {0.16, 0.12, 0.08}));
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }

  render::Picture paint() const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1334, 750);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.19, 0.3, 0.47);
    cairo_paint(cr);
    cairo_save(cr);
    // Fits a picture of 2 x 2 pixels to the screen: each source pixel covers 667 x 375. The
    // restore below brings the rectangles back to plain pixels.
    cairo_scale(cr, 1334.0 / 2, 750.0 / 2);
    cairo_set_source_surface(cr, bg_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Repeats the edge colour outside the picture. Without it the bilinear filter would blend the
    // borders with transparent black.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0.05, 0.08, 0.15, 0.55);
    cairo_rectangle(cr, 387, 275, 560, 120);
    cairo_fill(cr);
    // The shadow has the button's size but lies 5 pixels lower, so once the button is painted over
    // it only the strip from y = 535 to 540 shows.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_rectangle(cr, 547, 460, 240, 80);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.95, 0.75, 0.25);
    cairo_rectangle(cr, 547, 455, 240, 80);
    cairo_fill(cr);
    for (size_t i = 0; i < runs_.size(); ++i) {
      const Run& run = runs_[i];
      cairo_set_font_face(cr, run.face);
      cairo_set_font_size(cr, run.size);
      // The title's shadow and the server line's four outline copies.
      const std::vector<std::pair<double, double>> copies =
          i == 0 ? std::vector<std::pair<double, double>>{{3, 3}}
          : (i == 2 || i == 3) ? std::vector<std::pair<double, double>>{{1, -1}, {1, 1}, {-1, -1}, {-1, 1}}
                               : std::vector<std::pair<double, double>>{};
      // The copies go down before the run itself, so the coloured text ends up on top. Save and
      // restore keep each offset relative to the run's own place instead of adding up.
      for (auto [dx, dy] : copies) {
        cairo_save(cr);
        cairo_translate(cr, dx, dy);
        cairo_set_source_rgba(cr, 0, 0, 0, i == 0 ? 0.6 : 0.8);
        cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
        cairo_restore(cr);
      }
      cairo_set_source_rgb(cr, run.color[0], run.color[1], run.color[2]);
      cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
    }
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    // Read back as the renderer does: straight RGBA, rows from the top.
    render::Picture out(1334, 750);
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    // Cairo gives the stride in bytes; the loop indexes 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    for (int y = 0; y < 750; ++y)
      for (int x = 0; x < 1334; ++x) {
        const uint32_t p = data[y * stride + x];
        const uint32_t a = p >> 24;
        // Cairo's colours are multiplied by alpha, and this divides it out with rounding: v = 64
        // at a = 128 gives (16320 + 64) / 128 = 128. Opaque pixels come through unchanged, and
        // alpha 0 gives 0 instead of a division by zero.
        auto straight = [a](uint32_t v) { return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a)); };
        out.set(x, y, {straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF), static_cast<uint8_t>(a)});
      }
    cairo_surface_destroy(surface);
    return out;
  }

 private:
  // A label ready to draw. The glyph positions are already surface coordinates and were computed
  // for this face and size, so paint() has to set the same two.
  struct Run {
    cairo_font_face_t* face;
    double size;
    std::vector<cairo_glyph_t> glyphs;
    double color[3];
  };
  // Here x and y are where the baseline starts, not a corner of the text. The colour needs exactly
  // three values, as they are copied into a fixed array.
  static Run shape(cairo_t* cr, cairo_font_face_t* face, double size, double x, double y, const char* text,
                   std::initializer_list<double> color) {
    Run run{face, size, {}, {}};
    std::copy(color.begin(), color.end(), run.color);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, size);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    // The -1 says the text ends at its null byte. With `glyphs` null, cairo allocates the array
    // itself, so it is copied into the run and then released with cairo_glyph_free.
    cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), x, y, text, -1, &glyphs, &count, nullptr, nullptr,
                                     nullptr);
    run.glyphs.assign(glyphs, glyphs + count);
    cairo_glyph_free(glyphs);
    return run;
  }

  FT_Library ft_ = nullptr;
  FT_Face regular_ = nullptr, bold_ = nullptr;
  cairo_font_face_t* regularFace_ = nullptr;
  cairo_font_face_t* boldFace_ = nullptr;
  cairo_surface_t* bg_ = nullptr;
  std::vector<Run> runs_;
};

// The mean time of one call. The clock is read only around the whole loop, so its cost is spread
// over all the calls.
template <class F>
double secondsPer(int count, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) f();
  return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 7;
  // A --repeat without a value after it is ignored; zero, a negative number or text that isn't a
  // number becomes 1.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  engine::Log::setStderrEnabled(false);
  // Registered before buildScene(), whose JSON refers to components by type name.
  engine::registerUIComponents(engine::ComponentRegistry::instance());
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(1.0 / 30));
  engine::Screen::setSize(1334, 750);
  buildScene();

  render::Renderer renderer;
  StraightCairo straight;
  renderer.render();  // fonts loaded and text laid out once, as after a first shot
  // One unmeasured picture for this side too, so neither pays for first use inside the timing.
  straight.paint();
  // Optional pictures for comparing both sides by eye, written before the timing starts. The
  // variable is a path prefix: /tmp/a gives /tmp/a-renderer.png and /tmp/a-cairo.png.
  if (const char* out = std::getenv("RENDER_BENCH_PNG")) {
    render::WritePng(renderer.render(), std::string(out) + "-renderer.png");
    render::WritePng(straight.paint(), std::string(out) + "-cairo.png");
  }
  // Each sample is the mean of 20 pictures, so the default 7 passes draw 140 on each side.
  constexpr int kPictures = 20;
  std::vector<double> ours, theirs;
  for (int r = 0; r < repeat; ++r) {
    ours.push_back(secondsPer(kPictures, [&] { renderer.render(); }));
    theirs.push_back(secondsPer(kPictures, [&] { straight.paint(); }));
  }
  const double a = median(ours), b = median(theirs);
  std::printf("main panel 1334x750: renderer %.2f ms, straight cairo %.2f ms, ratio %.2f (goal <= 1.5)\n", a * 1e3,
              b * 1e3, a / b);

  // A frame with the shot check and no shots, next to one without.
  tools::ShotTaker none({});
  // From here on `engine` alone means this object. Names such as engine::Engine would still
  // resolve, because lookup before :: ignores variables.
  auto& engine = engine::Engine::instance();
  // Frame times are reported in microseconds, so each sample averages many frames to keep the
  // clock reads from weighing on it.
  constexpr int kFrames = 20000;
  std::vector<double> with, without;
  for (int r = 0; r < repeat; ++r) {
    without.push_back(secondsPer(kFrames, [&] { engine.step(); }));
    with.push_back(secondsPer(kFrames, [&] {
      none.check();
      engine.step();
    }));
  }
  // The difference can come out negative when noise between passes exceeds the cost of the check,
  // hence the explicit sign in the output.
  const double off = median(with), plain = median(without);
  std::printf("frame with shots off: %.3f us, without the check %.3f us, difference %+.3f us (%+.2f %%)\n", off * 1e6,
              plain * 1e6, (off - plain) * 1e6, (off - plain) / plain * 100);
  return 0;
}
