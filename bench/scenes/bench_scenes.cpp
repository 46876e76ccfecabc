// The scene benchmark: S1 (small Gouraud triangles), S2 (full-screen flat fills,
// both depth orders), S3 (a grid of textured Gouraud triangles, modulated), S4 (the
// flat fills translucent) and S5 (one-pixel lines), drawn
// through this driver's rasterizer in this process and through Mesa's OSMesa in two
// child processes of this program, llvmpipe on one thread and softpipe (a process
// can hold only one Gallium driver). The renderers take turns scene by scene within
// each round, because this machine's speed drifts over a minute and other programs
// share it. Two statistics come out: the best, over the rounds, of the median frame
// time of a round; and, per scene, the median over the rounds of the ratio of a
// peer's median frame time to this driver's in the same round, with its least and
// greatest. A ratio taken within one round sees both renderers under the same load,
// so it holds on a busy machine where the best-of times drift.
//
//   bench_scenes [--rounds N] [--frames F]     defaults 5 and 5
//   bench_scenes --quick                       one round of one frame, to show it works
//   bench_scenes --scene S3                    only the scenes whose name starts so
//                                              (S2 is both of its orders)
//   bench_scenes --dump DIR                    writes each renderer's frame of each
//                                              scene as DIR/<scene>_<renderer>.png
//   bench_scenes --checksums                   draws each scene once through this
//                                              driver and prints a checksum of its
//                                              colour and depth bytes, no peers
//   bench_scenes --driver-only                 times this driver alone (for profilers)
//   bench_scenes --threads 1,2,4,8,15          the frame on several threads: the
//                                              scenes at 1920 x 1080, this driver
//                                              on each thread count and llvmpipe on
//                                              every core, taking turns as above;
//                                              with --checksums, each count's
//                                              checksums (all equal to one thread's),
//                                              with --driver-only this driver alone
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/bands.h"
#include "scenes/driver_scenes.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kScenes[] = {"S1",
                               "S2_front_to_back",
                               "S2_back_to_front",
                               "S3",
                               "S4_front_to_back",
                               "S4_back_to_front",
                               "S5"};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Writes an 8-bit RGB image; row(y) gives the top-down row y as width x 3 bytes.
template <class Row>
bool WritePng(const std::string& path, int width, int height, Row row) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  std::vector<uint8_t> line(size_t(width) * 3);
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      row(y, line.data());
      png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

// FNV-1a over bytes, 64 bits.
uint64_t Fnv(const void* data, size_t n, uint64_t h = 14695981039346656037ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// ---------------------------------------------------------------------------
// This driver, in this process.

class DriverRenderer {
 public:
  explicit DriverRenderer(scenes::Size size = {})
      : size_(size), frame_(size.width, size.height), triangles_(size), layers_(size), grid_(size),
        lines_(size) {}

  // The frame drawn in bands on this many threads; 1 draws it straight.
  // Each count keeps its workers and its record, as a driver does from frame to frame.
  void SetThreads(int threads) {
    bands_ = nullptr;
    if (threads <= 1) return;
    auto& kept = kept_[threads];
    if (!kept) kept = std::make_unique<drv::BandedFrame>(threads);
    bands_ = kept.get();
  }

  // Frame times in milliseconds; the clear is outside the timing, the record's
  // drawing inside.
  std::vector<double> Run(const std::string& scene, int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      frame_.Install();
      if (bands_) ps.recorder = bands_->Recorder();
      frame_.Clear();
      const auto t0 = Clock::now();
      Draw(scene);
      if (bands_) bands_->Recorder()->Draw();
      const auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
  }

  // The frame left by the last Run, blue-green-red rows bottom-up, as RGB top-down.
  bool Dump(const std::string& path) const {
    const size_t pitch = size_t(ScanBytes(size_.width, 24));
    return WritePng(path, size_.width, size_.height, [&](int y, uint8_t* out) {
      const uint8_t* in = frame_.colour.data() + size_t(size_.height - 1 - y) * pitch;
      for (int x = 0; x < size_.width; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    });
  }
  uint64_t Checksum() const {
    const uint64_t h = Fnv(frame_.colour.data(), frame_.colour.size());
    return Fnv(frame_.depth.data(), frame_.depth.size() * sizeof(int32_t), h);
  }

  // The scalar loop of the depth test and three byte stores (S2 only).
  std::vector<double> RunControl(bool frontToBack, int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      frame_.Clear();
      const auto t0 = Clock::now();
      control_.Draw(frame_, frontToBack);
      const auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
  }

 private:
  void Draw(const std::string& scene) {
    if (scene == "S1")
      triangles_.Draw();
    else if (scene == "S2_front_to_back")
      layers_.Draw(true, false);
    else if (scene == "S2_back_to_front")
      layers_.Draw(false, false);
    else if (scene == "S3")
      grid_.Draw();
    else if (scene == "S4_front_to_back")
      layers_.Draw(true, true);
    else if (scene == "S4_back_to_front")
      layers_.Draw(false, true);
    else if (scene == "S5")
      lines_.Draw();
  }

  scenes::Size size_;
  std::map<int, std::unique_ptr<drv::BandedFrame>> kept_;
  drv::BandedFrame* bands_ = nullptr;
  scenes::DriverFrame frame_;
  scenes::DriverSmallTriangles triangles_;
  scenes::DriverLayers layers_;
  scenes::DriverTexturedGrid grid_;
  scenes::DriverLines lines_;
  scenes::ScalarControl control_;
};

// ---------------------------------------------------------------------------
// The OSMesa peer, in a child process: reads "scene frames" lines, answers with
// the frame times.

class MesaScenes {
 public:
  explicit MesaScenes(scenes::Size size) : size_(size), buffer_(size_t(size.width) * size.height * 4) {
    ctx_ = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!ctx_ || !OSMesaMakeCurrent(ctx_, buffer_.data(), GL_UNSIGNED_BYTE, size.width,
                                    size.height)) {
      std::fprintf(stderr, "OSMesa context failed\n");
      std::exit(2);
    }
    glViewport(0, 0, size.width, size.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size.width, size.height, 0, 0, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_DITHER);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    scenes::SmallTriangles s = scenes::MakeSmallTriangles(size);
    small_ = std::move(s.vertices);
    indices_ = std::move(s.indices);
    const scenes::Layers l = scenes::MakeLayers();
    for (int order = 0; order < 2; ++order)
      for (int alpha = 0; alpha < 2; ++alpha)
        for (int i = 0; i < 16; ++i) {
          const int k = order == 0 ? i : 15 - i;
          const float W = static_cast<float>(size.width), H = static_cast<float>(size.height);
          const float xs[6] = {0, W, W, 0, W, 0}, ys[6] = {0, 0, H, 0, H, H};
          for (int c = 0; c < 6; ++c)
            layers_[order][alpha].push_back(scenes::Vertex{
                xs[c], ys[c], l.d[k], l.r[k], l.g[k], l.b[k], uint8_t(alpha ? 128 : 255)});
        }
    scenes::TexturedGrid g = scenes::MakeTexturedGrid(size);
    grid_ = std::move(g.vertices);
    gridUv_ = std::move(g.uv);
    gridIndices_ = std::move(g.indices);
    // The grid's texture: RGB8, row t = 0 first, nearest, repeating, modulated by
    // the interpolated colour, no mipmaps.
    std::vector<uint8_t> rgb(size_t{3} * scenes::kTextureSize * scenes::kTextureSize);
    for (int t = 0; t < scenes::kTextureSize; ++t)
      for (int s = 0; s < scenes::kTextureSize; ++s) {
        uint8_t* p = rgb.data() + (size_t(t) * scenes::kTextureSize + s) * 3;
        scenes::GridTexel(s, t, p[0], p[1], p[2]);
      }
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, scenes::kTextureSize, scenes::kTextureSize, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, rgb.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const auto& line : scenes::MakeLines(size)) {
      lines_.push_back(line.a);
      lines_.push_back(line.b);
    }
  }
  ~MesaScenes() { OSMesaDestroyContext(ctx_); }

  // The frame left by the last Run: blue, green, red, alpha rows, the bottom one first.
  bool Dump(const std::string& path) const {
    return WritePng(path, size_.width, size_.height, [&](int y, uint8_t* out) {
      const uint8_t* in = buffer_.data() + size_t(size_.height - 1 - y) * size_.width * 4;
      for (int x = 0; x < size_.width; ++x) {
        out[3 * x] = in[4 * x + 2];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x];
      }
    });
  }

  std::vector<double> Run(const std::string& scene, int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glFinish();
      const auto t0 = Clock::now();
      Draw(scene);
      glFinish();
      const auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
  }

 private:
  static void Arrays(const scenes::Vertex* v) {
    glVertexPointer(3, GL_FLOAT, sizeof(scenes::Vertex), &v->x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(scenes::Vertex), &v->r);
  }
  void Draw(const std::string& scene) {
    glDisable(GL_BLEND);
    if (scene == "S3") {
      glShadeModel(GL_SMOOTH);
      glEnable(GL_TEXTURE_2D);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      Arrays(grid_.data());
      glTexCoordPointer(2, GL_FLOAT, 0, gridUv_.data());
      glDrawElements(GL_TRIANGLES, GLsizei(gridIndices_.size()), GL_UNSIGNED_INT,
                     gridIndices_.data());
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisable(GL_TEXTURE_2D);
    } else if (scene == "S1") {
      glShadeModel(GL_SMOOTH);
      Arrays(small_.data());
      glDrawElements(GL_TRIANGLES, GLsizei(indices_.size()), GL_UNSIGNED_INT, indices_.data());
    } else if (scene == "S5") {
      glShadeModel(GL_SMOOTH);
      Arrays(lines_.data());
      glDrawArrays(GL_LINES, 0, GLsizei(lines_.size()));
    } else {
      const bool translucent = scene[1] == '4';
      const int order = scene.find("front_to_back") != std::string::npos ? 0 : 1;
      glShadeModel(GL_FLAT);
      if (translucent) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      }
      Arrays(layers_[order][translucent].data());
      glDrawArrays(GL_TRIANGLES, 0, 96);
    }
  }

  scenes::Size size_;
  OSMesaContext ctx_;
  std::vector<uint8_t> buffer_;
  std::vector<scenes::Vertex> small_, lines_, grid_;
  std::vector<float> gridUv_;
  std::vector<uint32_t> indices_, gridIndices_;
  GLuint texture_ = 0;
  std::vector<scenes::Vertex> layers_[2][2];
};

// "scene frames" answers with the frame times; "dump path" writes the last frame
// and answers 1 or 0.
int PeerMain(scenes::Size size) {
  MesaScenes mesa(size);
  char word[4096];
  while (std::scanf("%4095s", word) == 1) {
    if (std::strcmp(word, "dump") == 0) {
      char path[4096];
      if (std::scanf(" %4095[^\n]", path) != 1) return 2;
      std::printf("%d\n", mesa.Dump(path) ? 1 : 0);
    } else {
      int frames;
      if (std::scanf("%d", &frames) != 1) return 2;
      for (double t : mesa.Run(word, frames)) std::printf("%.6f ", t);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

// A child process running the peer with one Gallium driver, on one thread or on
// `threads` (llvmpipe's own threads besides the caller's), at the scenes' size.
class Peer {
 public:
  Peer(const char* self, const char* driver, int threads = 0, scenes::Size size = {}) : name_(driver) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) std::exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[0]);
      close(to[1]);
      close(from[0]);
      close(from[1]);
      setenv("GALLIUM_DRIVER", driver, 1);
      setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
      const std::string w = std::to_string(size.width), h = std::to_string(size.height);
      execl(self, self, "--peer", w.c_str(), h.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    out_ = fdopen(to[1], "w");
    in_ = fdopen(from[0], "r");
  }
  ~Peer() {
    std::fclose(out_);
    std::fclose(in_);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

  bool Dump(const std::string& path) {
    std::fprintf(out_, "dump %s\n", path.c_str());
    std::fflush(out_);
    int ok = 0;
    return std::fscanf(in_, "%d", &ok) == 1 && ok == 1;
  }

  std::vector<double> Run(const std::string& scene, int frames) {
    std::fprintf(out_, "%s %d\n", scene.c_str(), frames);
    std::fflush(out_);
    std::vector<double> ms(frames);
    for (double& t : ms)
      if (std::fscanf(in_, "%lf", &t) != 1) {
        std::fprintf(stderr, "the %s peer stopped answering\n", name_.c_str());
        std::exit(2);
      }
    return ms;
  }

 private:
  std::string name_;
  pid_t pid_;
  FILE* out_;
  FILE* in_;
};

}  // namespace

// Counts such as 1,2,4,8,15; empty when the text is none.
std::vector<int> ThreadCounts(const char* text) {
  std::vector<int> counts;
  for (const char* p = text; *p;) {
    char* end;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > drv::BandedFrame::kMaxThreads) return {};
    counts.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != 0) return {};
  }
  return counts;
}

// The scenes at 1920 x 1080 on every count of threads, beside llvmpipe on every core.
int MultiCore(const std::vector<std::string>& chosen, const std::vector<int>& counts, int rounds,
              int frames, bool checksums, bool driverOnly) {
  DriverRenderer driver(scenes::kFullHd);
  if (checksums) {
    for (const std::string& scene : chosen) {
      std::printf("%-18s", scene.c_str());
      for (int n : counts) {
        driver.SetThreads(n);
        driver.Run(scene, 1);
        std::printf(" %d:%016llx", n, static_cast<unsigned long long>(driver.Checksum()));
      }
      std::printf("\n");
    }
    return 0;
  }
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 2;
  self[len] = 0;
  // llvmpipe's threads draw while the calling one waits for them.
  std::unique_ptr<Peer> llvmpipe;
  if (!driverOnly) llvmpipe = std::make_unique<Peer>(self, "llvmpipe", cores, scenes::kFullHd);
  std::map<std::string, std::map<int, double>> best;  // scene, threads (0: llvmpipe)
  std::map<std::string, std::map<int, std::vector<double>>> ratios;  // llvmpipe / ours
  auto keep = [&](const std::string& scene, int who, std::vector<double> ms) {
    const double m = Median(std::move(ms));
    auto it = best[scene].find(who);
    if (it == best[scene].end() || m < it->second) best[scene][who] = m;
    return m;
  };
  for (const std::string& scene : chosen) {
    for (int n : counts) {
      driver.SetThreads(n);
      driver.Run(scene, 1);
    }
    if (llvmpipe) llvmpipe->Run(scene, 1);
  }
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& scene : chosen) {
      std::map<int, double> ours;
      for (int n : counts) {
        driver.SetThreads(n);
        ours[n] = keep(scene, n, driver.Run(scene, frames));
      }
      if (llvmpipe) {
        const double lp = keep(scene, 0, llvmpipe->Run(scene, frames));
        for (int n : counts) ratios[scene][n].push_back(lp / ours[n]);
      }
    }
    std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }

  std::printf("1920 x 1080, best of %d rounds of the median of %d frames, milliseconds per frame;\n"
              "llvmpipe on %d threads\n", rounds, frames, cores);
  std::printf("%-18s", "scene");
  for (int n : counts) std::printf(" %8d", n);
  if (llvmpipe) std::printf(" %9s", "llvmpipe");
  std::printf("\n");
  for (const std::string& scene : chosen) {
    std::printf("%-18s", scene.c_str());
    for (int n : counts) std::printf(" %8.2f", best[scene][n]);
    if (llvmpipe) std::printf(" %9.2f", best[scene][0]);
    std::printf("\n");
  }
  std::printf("\nspeed against %d thread(s), and against 0.7 x threads\n", counts.front());
  for (const std::string& scene : chosen) {
    std::printf("%-18s", scene.c_str());
    const double one = best[scene][counts.front()];
    for (int n : counts) {
      const double s = one / best[scene][n];
      std::printf(" %5.2fx %4.0f%%", s, 100.0 * s / (0.7 * n / counts.front()));
    }
    std::printf("\n");
  }
  if (llvmpipe) {
    std::printf("\nper-round ratio llvmpipe (%d threads) / drvSOFT: median [min, max]\n", cores);
    for (const std::string& scene : chosen) {
      std::printf("%-18s", scene.c_str());
      for (int n : counts) {
        const std::vector<double>& v = ratios[scene][n];
        std::printf("  %d: %.2fx [%.2f, %.2f]", n, Median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
      }
      std::printf("\n");
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--peer") == 0)
    return PeerMain(scenes::Size{std::atoi(argv[2]), std::atoi(argv[3])});
  int rounds = 5, frames = 5;
  std::string only, dump;
  bool checksums = false, driverOnly = false;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) rounds = frames = 1;
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) only = argv[++i];
    if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) dump = argv[++i];
    if (std::strcmp(argv[i], "--checksums") == 0) checksums = true;
    if (std::strcmp(argv[i], "--driver-only") == 0) driverOnly = true;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      counts = ThreadCounts(argv[++i]);
      if (counts.empty()) {
        std::fprintf(stderr, "--threads takes counts from 1 to %d such as 1,2,4,8\n",
                     drv::BandedFrame::kMaxThreads);
        return 2;
      }
    }
  }
  if (rounds < 1) rounds = 1;
  if (frames < 1) frames = 1;
  std::vector<std::string> chosen;
  for (const char* scene : kScenes)
    if (std::strncmp(scene, only.c_str(), only.size()) == 0) chosen.push_back(scene);
  if (chosen.empty()) {
    std::fprintf(stderr, "no scene is called %s\n", only.c_str());
    return 2;
  }

  if (!counts.empty()) return MultiCore(chosen, counts, rounds, frames, checksums, driverOnly);

  DriverRenderer driver;
  if (checksums) {
    for (const std::string& scene : chosen) {
      driver.Run(scene, 1);
      std::printf("%-18s %016llx\n", scene.c_str(),
                  static_cast<unsigned long long>(driver.Checksum()));
    }
    return 0;
  }
  if (driverOnly) {
    for (const std::string& scene : chosen) {
      double best = 0;
      for (int r = 0; r < rounds; ++r) {
        const double m = Median(driver.Run(scene, frames));
        if (r == 0 || m < best) best = m;
      }
      std::printf("%-18s %10.2f ms\n", scene.c_str(), best);
    }
    return 0;
  }

  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  Peer llvmpipe(self, "llvmpipe"), softpipe(self, "softpipe");
  std::map<std::string, std::map<std::string, double>> best;
  // Per scene and peer, the ratio peer / this driver of each round.
  std::map<std::string, std::map<std::string, std::vector<double>>> ratios;
  auto keep = [&](const std::string& scene, const std::string& who, std::vector<double> ms) {
    const double m = Median(std::move(ms));
    auto it = best[scene].find(who);
    if (it == best[scene].end() || m < it->second) best[scene][who] = m;
    return m;
  };
  // One frame of each scene first, untimed: llvmpipe compiles its shaders then, and
  // every renderer's buffers and scene data are touched once.
  for (const std::string& scene : chosen) {
    driver.Run(scene, 1);
    llvmpipe.Run(scene, 1);
  }
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& scene : chosen) {
      const double ours = keep(scene, "drvSOFT", driver.Run(scene, frames));
      const double lp = keep(scene, "llvmpipe", llvmpipe.Run(scene, frames));
      // softpipe is slow: the median of three frames at most, and one of its
      // lines, which take seconds.
      const double sp = keep(scene, "softpipe",
                             softpipe.Run(scene, scene != "S5" ? std::min(frames, 3) : 1));
      ratios[scene]["llvmpipe"].push_back(lp / ours);
      ratios[scene]["softpipe"].push_back(sp / ours);
      if (scene.compare(0, 2, "S2") == 0)
        keep(scene, "control", driver.RunControl(scene == "S2_front_to_back", frames));
    }
    std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }

  std::printf("best of %d rounds of the median of %d frames, milliseconds per frame\n", rounds,
              frames);
  std::printf("%-18s %10s %10s %10s %10s   %9s %9s\n", "scene", "drvSOFT", "llvmpipe", "softpipe",
              "control", "llvmpipe/", "softpipe/");
  for (const std::string& scene : chosen) {
    auto& b = best[scene];
    const double ours = b["drvSOFT"];
    char control[16] = "-";
    if (b.count("control")) std::snprintf(control, sizeof control, "%.2f", b["control"]);
    std::printf("%-18s %10.2f %10.2f %10.2f %10s   %8.2fx %8.2fx\n", scene.c_str(), ours,
                b["llvmpipe"], b["softpipe"], control, b["llvmpipe"] / ours,
                b["softpipe"] / ours);
  }
  std::printf("\nper-round ratio peer / drvSOFT over %d rounds: median [min, max]\n", rounds);
  std::printf("%-18s %24s %24s\n", "scene", "llvmpipe/", "softpipe/");
  for (const std::string& scene : chosen) {
    std::printf("%-18s", scene.c_str());
    for (const char* peer : {"llvmpipe", "softpipe"}) {
      const std::vector<double>& v = ratios[scene][peer];
      char cell[64];
      std::snprintf(cell, sizeof cell, "%.2fx [%.2f, %.2f]", Median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
      std::printf(" %24s", cell);
    }
    std::printf("\n");
  }

  if (!dump.empty()) {
    bool ok = true;
    for (const std::string& scene : chosen) {
      driver.Run(scene, 1);
      ok = driver.Dump(dump + "/" + scene + "_drvSOFT.png") && ok;
      llvmpipe.Run(scene, 1);
      ok = llvmpipe.Dump(dump + "/" + scene + "_llvmpipe.png") && ok;
    }
    if (!ok) {
      std::fprintf(stderr, "could not write every frame into %s\n", dump.c_str());
      return 1;
    }
    std::printf("\nframes written into %s\n", dump.c_str());
  }
  return 0;
}
