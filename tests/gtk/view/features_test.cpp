// What the viewer offers besides turning the model: quick frames while dragging,
// labels that read on any background, the help and information overlays, files
// opened, stepped through and reloaded, standard views and the turntable,
// screenshots, full screen, grid, axes, fog, and windows beyond the largest frame.
#include "viewer_fixture.h"

#include "../dialog/dialog_catcher.h"

namespace {

using namespace viewer_test;
using drvsoft::Overlay;

int Luminance(const uint8_t* p) { return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000; }

// The frame scaled up to the window as the viewer shows it: each window pixel
// takes the frame pixel it falls on.
Image ScaledUp(const Image& frame, int width, int height) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(&out.rgb[(static_cast<size_t>(y) * width + x) * 3],
                  frame.Pixel(static_cast<int>(int64_t{x} * frame.width / width),
                              static_cast<int>(int64_t{y} * frame.height / height)),
                  3);
  return out;
}

class ViewerFeatures : public ViewerWindow {
 protected:
  // Pixels outside the labels where the two pictures differ.
  size_t ChangedOutsideLabels(const Image& a, const Image& b) {
    size_t n = 0;
    for (const Pixel& p : Differing(a, b))
      if (!InLabel(*viewer, p.first, p.second)) ++n;
    return n;
  }
  bool Skipped() { return viewer->status().find("not built") != std::string::npos; }
};

// A model heavy enough for a stand-in: while the drag lasts the frames are quick
// and draw fewer triangles; a quick frame over its budget makes the next one
// smaller, scaled up to the window; the release brings the full frame.
TEST_F(ViewerFeatures, QuickFramesWhileDraggingTheFullFrameAtRest) {
  ViewerOptions options;
  options.quickBudget = 1e-9;  // every quick frame is over it
  Open({folder.Sheet(400)}, {}, options);
  if (Skipped()) GTEST_SKIP() << viewer->status();
  ASSERT_EQ(viewer->status(), "");
  const auto counts = viewer->renderer().ModelCounts();
  ASSERT_EQ(counts.triangles, 320000u);
  EXPECT_LT(counts.quickTriangles, counts.triangles * 7 / 10);
  EXPECT_FALSE(viewer->last_frame_quick());

  Button(GDK_BUTTON_PRESS, 1, 80, 60);
  Motion(90, 60, GDK_BUTTON1_MASK);
  ASSERT_TRUE(viewer->DrawPending());
  EXPECT_TRUE(viewer->last_frame_quick());
  EXPECT_EQ(viewer->frame_width(), kWidth) << "the first quick frame is at the window's size";
  Motion(100, 62, GDK_BUTTON1_MASK);
  ASSERT_TRUE(viewer->DrawPending());
  EXPECT_TRUE(viewer->last_frame_quick());
  EXPECT_EQ(viewer->frame_width(), kWidth / 2);
  EXPECT_EQ(viewer->frame_height(), kHeight / 2);
  // The small frame fills the window, scaled; the renderer still holds it.
  ExpectFrameWithLabels(Read(), ScaledUp(Frame(), kWidth, kHeight));

  Button(GDK_BUTTON_RELEASE, 1, 100, 62, GDK_BUTTON1_MASK);
  Settle();
  EXPECT_FALSE(viewer->last_frame_quick());
  EXPECT_FALSE(viewer->renderer().quick());
  EXPECT_EQ(viewer->frame_width(), kWidth);
  ExpectFrameWithLabels(Read(), Frame());

  // The wheel: quick frames while it turns, the full frame once it rests.
  Scroll(GDK_SCROLL_UP, 80, 60);
  ASSERT_TRUE(viewer->DrawPending());
  EXPECT_TRUE(viewer->last_frame_quick());
  const auto rest = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (viewer->last_frame_quick() && std::chrono::steady_clock::now() < rest) Settle();
  EXPECT_FALSE(viewer->last_frame_quick()) << "no full frame after the wheel rested";
  ExpectFrameWithLabels(Read(), Frame());
}

// A heavy textured model keeps its texture in quick frames: its stand-in shares
// the full mesh's pictures.
TEST_F(ViewerFeatures, QuickFramesKeepTheTextures) {
  Image checker;
  checker.width = checker.height = 2;
  checker.rgb = {230, 20, 20, 20, 20, 230, 20, 20, 230, 230, 20, 20};
  FrameError error;
  ASSERT_TRUE(w5host::WritePng(folder.folder() + "/checker.png", checker, &error)) << error.message;
  const std::string path = folder.folder() + "/textured.obj";
  {
    std::ofstream(folder.folder() + "/textured.mtl") << "newmtl checker\nKd 1 1 1\nmap_Kd checker.png\n";
    std::ofstream out(path);
    out << "mtllib textured.mtl\nusemtl checker\n";
    const int n = 400;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        out << "v " << (2.0 * i / n - 1) << " " << (2.0 * j / n - 1) << " 0\nvt " << 4.0 * i / n << " "
            << 4.0 * j / n << "\n";
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
        out << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << "\nf " << a << "/" << a
            << " " << c << "/" << c << " " << d << "/" << d << "\n";
      }
  }
  Open({path});
  if (Skipped()) GTEST_SKIP() << viewer->status();
  ASSERT_EQ(viewer->status(), "");
  ASSERT_LT(viewer->renderer().ModelCounts().quickTriangles, viewer->renderer().ModelCounts().triangles);
  Button(GDK_BUTTON_PRESS, 1, 80, 60);
  Motion(81, 60, GDK_BUTTON1_MASK);
  ASSERT_TRUE(viewer->DrawPending());
  ASSERT_TRUE(viewer->last_frame_quick());
  const Image quick = Read();
  int red = 0, blue = 0;
  for (int y = kHeight / 4; y < kHeight * 3 / 4; ++y)
    for (int x = kWidth / 4; x < kWidth * 3 / 4; ++x) {
      const uint8_t* p = quick.Pixel(x, y);
      if (p[0] > 2 * p[1] + 20 && p[0] > 2 * p[2]) ++red;
      if (p[2] > 2 * p[1] + 20 && p[2] > 2 * p[0]) ++blue;
    }
  EXPECT_GT(red, kWidth * kHeight / 16) << "red texels";
  EXPECT_GT(blue, kWidth * kHeight / 16) << "blue texels";
  Button(GDK_BUTTON_RELEASE, 1, 81, 60, GDK_BUTTON1_MASK);
  Settle();
}

// The labels sit on light plates and their text is dark, on every background:
// inside each plate the text's pixels stand well apart from the plate's.
TEST_F(ViewerFeatures, LabelsReadOnAnyBackground) {
  const struct {
    const char* what;
    w5host::Rgb top;
    std::optional<w5host::Rgb> bottom;
  } cases[] = {
      {"black", {0, 0, 0}, std::nullopt},
      {"the default grey", w5host::RenderModes{}.background, std::nullopt},
      {"white", {1, 1, 1}, std::nullopt},
      {"a dark gradient", {0.05f, 0.05f, 0.2f}, w5host::Rgb{0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w5host::RenderModes modes;
    modes.background = c.top;
    modes.background2 = c.bottom;
    Open({}, modes);
    const Image window = Read();
    for (const drvsoft::Label& label : viewer->labels()) {
      int lightest = 0, darkest = 255;
      for (int y = label.rect.top; y < label.rect.bottom; ++y)
        for (int x = label.rect.left; x < label.rect.right; ++x) {
          lightest = std::max(lightest, Luminance(window.Pixel(x, y)));
          darkest = std::min(darkest, Luminance(window.Pixel(x, y)));
        }
      EXPECT_GT(lightest - darkest, 150) << label.text;
      // The plate's own corner is the plate colour, whatever lies behind it.
      EXPECT_GT(Luminance(window.Pixel(label.rect.left, label.rect.top)), 200) << label.text;
    }
    ExpectFrameWithLabels(window, Frame());
    viewer.reset();
  }
}

// A message longer than the window is wrapped into lines that each fit, and
// the file's failure is also shown in the framework's error dialog.
TEST_F(ViewerFeatures, LongErrorsAreWrappedAndShownInADialog) {
  DialogCatcher catcher;
  const std::string missing = "/nonexistent/" + std::string(120, 'a') + "/a folder with spaces/model.obj";
  ViewerOptions options;
  options.errorDialogs = true;
  Open({missing}, {}, options);
  Settle();
  const drvsoft::Label& top = viewer->labels()[0];
  EXPECT_EQ(top.text, viewer->status());
  EXPECT_GE(top.lines.size(), 3u);
  EXPECT_LE(top.rect.right, kWidth);
  std::string joined;
  for (const std::string& line : top.lines) joined += line;
  std::string plain = top.text;
  std::erase(plain, ' ');
  std::erase(joined, ' ');
  EXPECT_EQ(joined, plain) << "wrapping lost or added text";
  for (size_t i = 1; i < top.lineTops.size(); ++i) EXPECT_GT(top.lineTops[i], top.lineTops[i - 1]);
  ExpectFrameWithLabels(Read(), Frame());

  for (int i = 0; i < 50 && catcher.seen.empty(); ++i) Settle();
  ASSERT_EQ(catcher.seen.size(), 1u);
  EXPECT_NE(catcher.seen[0].text.find("/nonexistent/"), std::string::npos) << catcher.seen[0].text;
  EXPECT_EQ(DialogCatcher::OpenMessageDialogs(), 0);
}

// h shows every key and mouse action, i what the model holds and how fast it
// is drawn; the same key hides the overlay again.
TEST_F(ViewerFeatures, HelpAndInformationOverlays) {
  if (!OpenModel()) GTEST_SKIP() << "this host imports no models yet";
  std::vector<std::string> help;
  for (const drvsoft::ViewerAction& a : drvsoft::ViewerActions()) help.push_back(a.input);
  const struct {
    guint key;
    Overlay overlay;
    std::vector<std::string> says;
  } cases[] = {
      {GDK_KEY_h, Overlay::kHelp, help},
      {GDK_KEY_i, Overlay::kInfo,
       {"box.obj", "12 triangles", "vertices", "materials", "0 textures", "ms", "pictures a second"}},
  };
  for (const auto& c : cases) {
    const Image before = Read();
    Key(c.key);
    Settle();
    ASSERT_EQ(viewer->overlay(), c.overlay);
    ASSERT_EQ(viewer->labels().size(), 3u);
    const std::string& text = viewer->labels()[2].text;
    for (const std::string& s : c.says) EXPECT_NE(text.find(s), std::string::npos) << s << " in " << text;
    EXPECT_GT(Differing(before, Read()).size(), 200u);
    ExpectFrameWithLabels(Read(), Frame());
    Key(c.key);
    Settle();
    EXPECT_EQ(viewer->overlay(), Overlay::kNone);
    EXPECT_EQ(viewer->labels().size(), 2u);
  }
}

// Control + o runs a file chooser, answered here as a user would.
TEST_F(ViewerFeatures, ControlOOpensAFileFromTheDialog) {
  Open({});
  const std::string chosen = folder.model();
  struct Answer {
    std::string file;
    bool seen = false;
  } answer{chosen};
  const guint source = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it != nullptr; it = it->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)) &&
              std::string(gtk_window_get_title(GTK_WINDOW(it->data))) == Viewer::kOpenDialogTitle) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(it->data), a->file.c_str());
            gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_ACCEPT);
            a->seen = true;
          }
        g_list_free(all);
        return TRUE;
      },
      &answer);
  Key(GDK_KEY_o, GDK_CONTROL_MASK);
  g_source_remove(source);
  Settle();
  EXPECT_TRUE(answer.seen) << "no file chooser came up";
  if (Skipped()) GTEST_SKIP() << viewer->status();
  EXPECT_EQ(viewer->files(), std::vector<std::string>{chosen});
  EXPECT_EQ(viewer->labels()[0].text, "box.obj");
}

// Right and Left step through the folder's model files by name, round from the
// last to the first; other files are passed over.
TEST_F(ViewerFeatures, ArrowKeysStepThroughTheFolder) {
  const std::string a = folder.Box("a.obj"), c = folder.Box("c.OBJ", 2);
  std::ofstream(folder.folder() + "/b.txt") << "not a model\n";
  const std::string box = folder.model();
  const struct {
    std::string from;
    int step;
    std::string to;
  } cases[] = {{a, 1, box}, {box, 1, c}, {c, 1, a}, {a, -1, c}, {box, -1, a}};
  for (const auto& k : cases) EXPECT_EQ(drvsoft::NeighbourFile(k.from, k.step), k.to) << k.from << " " << k.step;

  Open({a});
  if (Skipped()) GTEST_SKIP() << viewer->status();
  Key(GDK_KEY_Right);
  Settle();
  EXPECT_EQ(viewer->files(), std::vector<std::string>{box});
  Key(GDK_KEY_Left);
  Key(GDK_KEY_Left);
  Settle();
  EXPECT_EQ(viewer->files(), std::vector<std::string>{c});
  EXPECT_EQ(viewer->labels()[0].text, "c.OBJ");
}

// F5 reads the file again, and so does the watch when the file changes on disk;
// the camera stays where the user left it.
TEST_F(ViewerFeatures, ReloadOnF5AndWhenTheFileChanges) {
  const std::string path = folder.Box("model.obj");
  for (bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "F5" : "the watch");
    ViewerOptions options;
    options.watchInterval = byKey ? 0 : 0.02;
    Open({path}, {}, options);
    if (Skipped()) GTEST_SKIP() << viewer->status();
    Drag(1, 0, 80, 60, 100, 70);
    const CameraPose pose = viewer->renderer().pose();
    const double before = viewer->renderer().SceneBounds().max[0];
    folder.Box("model.obj", before * 2);
    // A time of its own, so that the change shows whatever the clock's grain.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    if (byKey) Key(GDK_KEY_F5);
    for (int i = 0; i < 20 && viewer->renderer().SceneBounds().max[0] == before; ++i) Settle();
    Settle();
    EXPECT_DOUBLE_EQ(viewer->renderer().SceneBounds().max[0], before * 2);
    EXPECT_LT(Distance(viewer->renderer().pose().eye, pose.eye), 1e-9);
    ExpectFrameWithLabels(Read(), Frame());
    folder.Box("model.obj");
    viewer.reset();
  }
}

// A file caught half written fails to load; the watch loads it once it is whole.
TEST_F(ViewerFeatures, AFileThatFailedLoadsOnceItIsWhole) {
  const std::string path = folder.folder() + "/late.obj";
  std::ofstream(path) << "v 0 0 0\nf 1 2";
  ViewerOptions options;
  options.watchInterval = 0.02;
  Open({path}, {}, options);
  if (Skipped()) GTEST_SKIP() << viewer->status();
  if (viewer->status().empty()) GTEST_SKIP() << "the importer takes the broken file";
  folder.Box("late.obj");
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  for (int i = 0; i < 20 && !viewer->status().empty(); ++i) Settle();
  Settle();
  EXPECT_EQ(viewer->status(), "");
  EXPECT_EQ(viewer->files(), std::vector<std::string>{path});
  EXPECT_EQ(viewer->labels()[0].text, "late.obj");
}

// The keypad's views, and Return back to the fitted camera.
TEST_F(ViewerFeatures, StandardViewsAndReset) {
  if (!OpenModel()) GTEST_SKIP() << "this host imports no models yet";
  const CameraPose fitted = viewer->renderer().pose();
  const double s = 1 / std::sqrt(3.0);
  const struct {
    guint key;
    w5host::Vec3 direction;
  } cases[] = {{GDK_KEY_KP_3, {-1, 0, 0}}, {GDK_KEY_KP_7, {0, -1, 0}}, {GDK_KEY_KP_9, {-s, -s, -s}},
               {GDK_KEY_KP_End, {0, 0, -1}}, {GDK_KEY_KP_1, {0, 0, -1}}};
  for (const auto& c : cases) {
    Drag(1, 0, 80, 60, 120, 40);
    Key(c.key);
    Settle();
    const CameraPose p = viewer->renderer().pose();
    const double d = Distance(p.eye, p.target);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((p.target[k] - p.eye[k]) / d, c.direction[k], 1e-9) << c.key;
    ExpectFrameWithLabels(Read(), Frame());
  }
  Drag(1, 0, 80, 60, 120, 40);
  Key(GDK_KEY_Return);
  Settle();
  EXPECT_LT(Distance(viewer->renderer().pose().eye, fitted.eye), 1e-9);
}

// Circular drags leave the turntable's picture upright; with the trackball
// option the same drags roll it.
TEST_F(ViewerFeatures, TurntableByDefaultTrackballAsAnOption) {
  for (bool trackball : {false, true}) {
    SCOPED_TRACE(trackball ? "trackball" : "turntable");
    ViewerOptions options;
    options.trackball = trackball;
    Open({folder.model()}, {}, options);
    if (Skipped()) GTEST_SKIP() << viewer->status();
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < 8; ++i) {
        const double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4;
        Drag(1, 0, 80 + int(40 * std::cos(a0)), 60 + int(40 * std::sin(a0)), 80 + int(40 * std::cos(a1)),
             60 + int(40 * std::sin(a1)));
      }
    const CameraPose p = viewer->renderer().pose();
    const w5host::Vec3 v{p.target[0] - p.eye[0], p.target[1] - p.eye[1], p.target[2] - p.eye[2]};
    // The right vector is cross(view, up); its height measures the roll.
    const w5host::Vec3 right{v[1] * p.up[2] - v[2] * p.up[1], v[2] * p.up[0] - v[0] * p.up[2],
                             v[0] * p.up[1] - v[1] * p.up[0]};
    const double rightY = right[1] / std::hypot(right[0], right[1], right[2]);
    if (trackball) {
      EXPECT_GT(std::fabs(rightY) + (p.up[1] < 0 ? 1 : 0), 1e-3);
    } else {
      EXPECT_NEAR(rightY, 0.0, 1e-9);
      EXPECT_GT(p.up[1], 0.0);
    }
    viewer.reset();
  }
}

// F12 writes the frame beside the model and never over a file there.
TEST_F(ViewerFeatures, F12WritesAScreenshotBesideTheModel) {
  if (!OpenModel()) GTEST_SKIP() << "this host imports no models yet";
  const std::string first = folder.folder() + "/box.png", second = folder.folder() + "/box-1.png";
  EXPECT_EQ(drvsoft::ScreenshotPath(folder.model()), first);
  Key(GDK_KEY_F12);
  Key(GDK_KEY_F12);
  Settle();
  for (const std::string& path : {first, second}) {
    Image written;
    FrameError error;
    ASSERT_TRUE(w5host::ReadPng(path, &written, &error)) << error.message;
    const Image frame = Frame();
    EXPECT_EQ(written.width, kWidth);
    EXPECT_EQ(written.height, kHeight);
    EXPECT_TRUE(Differing(written, frame).empty()) << path;
  }
  EXPECT_EQ(drvsoft::ScreenshotPath(folder.model()), folder.folder() + "/box-2.png");
  EXPECT_NE(viewer->labels()[1].text.find("box-1.png"), std::string::npos) << viewer->labels()[1].text;
}

TEST_F(ViewerFeatures, F11AsksForFullScreenAndBack) {
  Open({});
  Key(GDK_KEY_F11);
  Settle();
  EXPECT_TRUE(viewer->fullscreen());
  Key(GDK_KEY_F11);
  Settle();
  EXPECT_FALSE(viewer->fullscreen());
}

// g, x and f each change what the model's picture shows, and say so.
TEST_F(ViewerFeatures, GridAxesAndFogShow) {
  if (!OpenModel()) GTEST_SKIP() << "this host imports no models yet";
  Key(GDK_KEY_KP_9);  // from above, where the ground shows
  Settle();
  const Image plain = Read();
  size_t model = 0;
  const uint8_t* background = plain.Pixel(kWidth - 1, kHeight / 2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (!InLabel(*viewer, x, y) && std::memcmp(plain.Pixel(x, y), background, 3) != 0) ++model;
  const struct {
    guint key;
    const char* word;
    size_t least;  // pixels that change
  } cases[] = {{GDK_KEY_g, "grid", 100}, {GDK_KEY_x, "axes", 30}, {GDK_KEY_f, "fog", model / 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Key(c.key);
    Settle();
    EXPECT_GT(ChangedOutsideLabels(plain, Read()), c.least);
    EXPECT_NE(viewer->labels()[1].text.find(c.word), std::string::npos) << viewer->labels()[1].text;
    ExpectFrameWithLabels(Read(), Frame());
    Key(c.key);
    Settle();
  }
  // The axes in their colours: red, green and blue pixels where they were none.
  Key(GDK_KEY_x);
  Settle();
  const Image axes = Read();
  for (int channel = 0; channel < 3; ++channel) {
    int found = 0;
    for (const Pixel& p : Differing(plain, axes)) {
      const uint8_t* px = axes.Pixel(p.first, p.second);
      if (px[channel] > 150 && px[(channel + 1) % 3] < 60 && px[(channel + 2) % 3] < 60) ++found;
    }
    EXPECT_GT(found, 5) << "channel " << channel;
  }
}

// A window larger than the largest frame shows the largest frame of its shape
// that fits, scaled up, and says so.
TEST_F(ViewerFeatures, AWindowBeyondTheLargestFrameIsScaled) {
  const struct {
    int side;
    int64_t pixels;
    int width, height;
  } fits[] = {{100, 1 << 26, 80, 60}, {16384, 4800, 80, 60}, {16384, 4000, 54, 40}, {16384, 1 << 26, 160, 120}};
  for (const auto& f : fits) {
    const drvsoft::FrameFit fit = drvsoft::FitFrame(kWidth, kHeight, f.side, f.pixels);
    EXPECT_EQ(fit.width, f.width) << f.side << " " << f.pixels;
    EXPECT_EQ(fit.height, f.height) << f.side << " " << f.pixels;
  }

  w5host::RenderModes modes;
  modes.background = {0.1f, 0.3f, 0.7f};
  modes.background2 = w5host::Rgb{0.9f, 0.6f, 0.2f};
  ViewerOptions options;
  options.maxFrameSide = 100;
  Open({folder.model()}, modes, options);
  EXPECT_EQ(viewer->frame_width(), 80);
  EXPECT_EQ(viewer->frame_height(), 60);
  EXPECT_NE(viewer->labels()[0].text.find("larger than the largest frame"), std::string::npos)
      << viewer->labels()[0].text;
  ExpectFrameWithLabels(Read(), ScaledUp(Frame(), kWidth, kHeight));
}

}  // namespace
