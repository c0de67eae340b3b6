// Draws the window's skin bitmaps and its icon and writes them as files:
// the button faces and the emblem as 8-bit palettised BMPs (uncompressed,
// 256-colour palette, the key colour in the bottom-left pixel and wherever
// the button shape leaves room), the icon as a 32x32 16-colour ICO. For the
// desktop's menus and mixers it also draws the same badge as the window's
// icon at the theme's usual sizes, as PNGs with an alpha channel.
//
//   dravius-skins OUTDIR            writes OUTDIR/<NAME>.bmp and OUTDIR/MAINICON.ico
//   dravius-skins --icons NAME DIR  writes DIR/<S>x<S>/apps/NAME.png for each size S
//
// Output is deterministic, so a rebuild of the committed files is byte-equal.
#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb grey(double v)
{
    return {v, v, v};
}

// A picture being drawn: colours in 0..1 and which pixels belong to the
// shape (the rest takes the key colour).
struct Canvas {
    int w, h;
    std::vector<Rgb> px;
    std::vector<bool> shape;
    Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_ * h_), grey(0)), shape(size_t(w_ * h_), false) {}
    Rgb& at(int x, int y) { return px[size_t(y * w + x)]; }
};

using Region = std::function<bool(double x, double y)>;

// Fraction of pixel (x, y) that `inside` covers, sampled 4x4.
double coverage(const Region& inside, int x, int y)
{
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
            hits += inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
    return hits / 16.0;
}

void paint(Canvas& c, const Region& inside, Rgb colour)
{
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.shape[size_t(y * c.w + x)]) {
                const double k = coverage(inside, x, y);
                if (k > 0)
                    c.at(x, y) = mix(c.at(x, y), colour, k);
            }
}

Region triangle(double ax, double ay, double bx, double by, double cx, double cy)
{
    return [=](double x, double y) {
        auto side = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        const double d1 = side(ax, ay, bx, by, x, y);
        const double d2 = side(bx, by, cx, cy, x, y);
        const double d3 = side(cx, cy, ax, ay, x, y);
        const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
        const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
        return !(neg && pos);
    };
}

Region box(double x0, double y0, double x1, double y1)
{
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

Region unite(Region a, Region b)
{
    return [=](double x, double y) { return a(x, y) || b(x, y); };
}

Region offset(Region a, double dx, double dy)
{
    return [=](double x, double y) { return a(x - dx, y - dy); };
}

// Signed distance to a rounded rectangle covering the whole w x h picture.
double roundedDistance(double x, double y, double w, double h, double r, double* nx, double* ny)
{
    const double cx = w / 2, cy = h / 2;
    const double qx = std::fabs(x - cx) - (cx - r);
    const double qy = std::fabs(y - cy) - (cy - r);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    double n1 = ox, n2 = oy;
    if (ox == 0 && oy == 0) {
        if (qx > qy) n1 = 1; else n2 = 1;
    }
    const double len = std::hypot(n1, n2);
    *nx = (x < cx ? -1 : 1) * n1 / len;
    *ny = (y < cy ? -1 : 1) * n2 / len;
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// A grey rounded button. Raised: lit from the top left, light at the top and
// darker below. Pressed: darker, the light coming from below, a shadow along
// the top-left inner edge, so it looks sunken.
Canvas buttonFace(int w, int h, double radius, bool pressed)
{
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double nx, ny;
            const double d = roundedDistance(x + 0.5, y + 0.5, w, h, radius, &nx, &ny);
            if (d >= 0)
                continue;
            c.shape[size_t(y * w + x)] = true;
            const double t = (y + 0.5) / h;
            double v = pressed ? 0.46 + 0.20 * t : 0.94 - 0.30 * t;
            const double lit = -(nx + ny) / std::sqrt(2.0);  // 1 on the top-left edge
            const double depth = -d;
            if (depth < 1.0)
                v = pressed ? 0.22 : 0.28;  // outline
            else if (depth < 2.6)
                v += pressed ? -0.22 * lit : 0.30 * lit;
            c.at(x, y) = grey(std::clamp(v, 0.05, 1.0));
        }
    return c;
}

struct Face {
    const char* name;
    int w, h;
    Rgb key;
    bool pressed;
    Region symbol;
};

// The palette: 0 the key colour, 1..128 greys, 129..255 an orange ramp
// from dark brown to pale orange. No entry but the key is pure black.
std::array<Rgb, 256> palette(Rgb key)
{
    std::array<Rgb, 256> p{};
    p[0] = key;
    for (int i = 0; i < 128; ++i)
        p[size_t(1 + i)] = grey((8 + i * 247.0 / 127.0) / 255.0);
    const Rgb stops[] = {{0.22, 0.08, 0.02}, {0.62, 0.24, 0.03}, {0.93, 0.47, 0.05}, {1.0, 0.66, 0.18}, {1.0, 0.88, 0.62}};
    for (int i = 0; i < 127; ++i) {
        const double t = i / 126.0 * 4.0;
        const int s = std::min(3, int(t));
        p[size_t(129 + i)] = mix(stops[s], stops[s + 1], t - s);
    }
    return p;
}

uint8_t nearest(const std::array<Rgb, 256>& pal, Rgb c)
{
    int best = 1;
    double bestDist = 1e9;
    for (int i = 1; i < 256; ++i) {
        const double dr = pal[size_t(i)].r - c.r, dg = pal[size_t(i)].g - c.g, db = pal[size_t(i)].b - c.b;
        const double dist = dr * dr * 0.30 + dg * dg * 0.59 + db * db * 0.11;
        if (dist < bestDist) {
            bestDist = dist;
            best = i;
        }
    }
    return uint8_t(best);
}

uint8_t byteOf(double v)
{
    return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

void infoHeader(std::vector<uint8_t>& b, int w, int h, int bits, uint32_t imageBytes, uint32_t colours)
{
    put32(b, 40);
    put32(b, uint32_t(w));
    put32(b, uint32_t(h));
    put16(b, 1);
    put16(b, uint16_t(bits));
    put32(b, 0);  // BI_RGB, uncompressed
    put32(b, imageBytes);
    put32(b, 3780);  // 96 pixels per inch
    put32(b, 3780);
    put32(b, colours);
    put32(b, 0);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool writeBmp8(const std::string& path, const Canvas& c, Rgb key)
{
    const auto pal = palette(key);
    const int stride = (c.w + 3) & ~3;
    const uint32_t imageBytes = uint32_t(stride * c.h);
    const uint32_t offsetBits = 14 + 40 + 256 * 4;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    put32(b, offsetBits + imageBytes);
    put32(b, 0);
    put32(b, offsetBits);
    infoHeader(b, c.w, c.h, 8, imageBytes, 256);
    for (const Rgb& e : pal) {
        b.push_back(byteOf(e.b));
        b.push_back(byteOf(e.g));
        b.push_back(byteOf(e.r));
        b.push_back(0);
    }
    for (int y = c.h - 1; y >= 0; --y) {  // bottom-up
        for (int x = 0; x < c.w; ++x) {
            const size_t i = size_t(y * c.w + x);
            b.push_back(c.shape[i] ? nearest(pal, c.px[i]) : 0);
        }
        for (int x = c.w; x < stride; ++x)
            b.push_back(0);
    }
    return writeFile(path, b);
}

// The emblem's badge: an orange disc, lit from the top left, with a dark
// rim, an inner ring and a "D" in its middle.
void drawBadge(Canvas& c, double cx, double cy, double radius)
{
    const double s = radius / 26.0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double d = std::hypot(dx, dy);
            if (d > radius - 0.3)  // no lone pixels on the axes
                continue;
            c.shape[size_t(y * c.w + x)] = true;
            const double lx = dx + radius * 0.35, ly = dy + radius * 0.35;
            const double light = std::clamp(1.0 - std::hypot(lx, ly) / (radius * 1.6), 0.0, 1.0);
            Rgb col = mix(Rgb{0.70, 0.28, 0.03}, Rgb{1.0, 0.70, 0.25}, light);
            if (d > radius - 2.2 * s)
                col = Rgb{0.45, 0.17, 0.03};
            else if (std::fabs(d - radius * 0.78) < 0.9 * s)
                col = mix(col, Rgb{0.50, 0.20, 0.03}, 0.8);
            c.at(x, y) = col;
        }
    auto ellipse = [](double ex, double ey, double rx, double ry) {
        return Region([=](double x, double y) {
            return x >= ex && (x - ex) * (x - ex) / (rx * rx) + (y - ey) * (y - ey) / (ry * ry) <= 1.0;
        });
    };
    const double left = cx - 8 * s, top = cy - 12 * s, bottom = cy + 12 * s;
    const Region outer = unite(box(left, top, cx - 1 * s, bottom), ellipse(cx - 1 * s, cy, 10 * s, 12 * s));
    const Region hole = unite(box(left + 4 * s, top + 4 * s, cx - 1 * s, bottom - 4 * s),
                              ellipse(cx - 1 * s, cy, 6 * s, 8 * s));
    paint(c, [=](double x, double y) { return outer(x, y) && !hole(x, y); }, Rgb{0.30, 0.11, 0.02});
}

bool writeIcon(const std::string& path)
{
    // 16 colours: black, a ramp of oranges and browns, white and two greys.
    const std::array<Rgb, 16> pal = {{{0, 0, 0},          {0.25, 0.09, 0.02}, {0.35, 0.13, 0.02}, {0.45, 0.17, 0.03},
                                      {0.58, 0.23, 0.03}, {0.70, 0.28, 0.03}, {0.80, 0.36, 0.04}, {0.90, 0.45, 0.06},
                                      {0.97, 0.54, 0.10}, {1.0, 0.62, 0.18},  {1.0, 0.70, 0.28},  {1.0, 0.80, 0.45},
                                      {1.0, 0.90, 0.70},  {1, 1, 1},          {0.5, 0.5, 0.5},    {0.75, 0.75, 0.75}}};
    Canvas c(32, 32);
    drawBadge(c, 16, 16, 15.5);
    std::vector<uint8_t> xorBits, andBits;
    for (int y = 31; y >= 0; --y) {
        for (int x = 0; x < 32; x += 2) {
            uint8_t pair = 0;
            for (int k = 0; k < 2; ++k) {
                const size_t i = size_t(y * 32 + x + k);
                uint8_t idx = 0;
                if (c.shape[i]) {
                    double best = 1e9;
                    for (int j = 1; j < 16; ++j) {
                        const Rgb& p = pal[size_t(j)];
                        const double dd = (p.r - c.px[i].r) * (p.r - c.px[i].r) + (p.g - c.px[i].g) * (p.g - c.px[i].g) +
                                          (p.b - c.px[i].b) * (p.b - c.px[i].b);
                        if (dd < best) {
                            best = dd;
                            idx = uint8_t(j);
                        }
                    }
                }
                pair = uint8_t(pair | (idx << (k == 0 ? 4 : 0)));
            }
            xorBits.push_back(pair);
        }
        for (int x = 0; x < 32; x += 8) {
            uint8_t bits = 0;
            for (int k = 0; k < 8; ++k)
                if (!c.shape[size_t(y * 32 + x + k)])
                    bits = uint8_t(bits | (0x80 >> k));  // 1: transparent
            andBits.push_back(bits);
        }
    }
    std::vector<uint8_t> dib;
    infoHeader(dib, 32, 64, 4, uint32_t(xorBits.size() + andBits.size()), 16);
    for (const Rgb& e : pal) {
        dib.push_back(byteOf(e.b));
        dib.push_back(byteOf(e.g));
        dib.push_back(byteOf(e.r));
        dib.push_back(0);
    }
    dib.insert(dib.end(), xorBits.begin(), xorBits.end());
    dib.insert(dib.end(), andBits.begin(), andBits.end());
    std::vector<uint8_t> b;
    put16(b, 0);
    put16(b, 1);  // icon
    put16(b, 1);  // one image
    b.push_back(32);
    b.push_back(32);
    b.push_back(16);  // colours
    b.push_back(0);
    put16(b, 1);  // planes
    put16(b, 4);  // bits per pixel
    put32(b, uint32_t(dib.size()));
    put32(b, 6 + 16);
    b.insert(b.end(), dib.begin(), dib.end());
    return writeFile(path, b);
}

// The badge at `size` pixels: drawn four times as large and averaged down,
// so the edge is smooth and the alpha channel holds how much of each pixel
// the disc covers. Rows of RGBA, colours not premultiplied.
std::vector<uint8_t> badgeRgba(int size)
{
    const int k = 4, big = size * k;
    Canvas c(big, big);
    drawBadge(c, big / 2.0, big / 2.0, big / 2.0 - 0.5 * k);
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(size * size * 4));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < k; ++sy)
                for (int sx = 0; sx < k; ++sx) {
                    const size_t i = size_t((y * k + sy) * big + x * k + sx);
                    if (!c.shape[i])
                        continue;
                    r += c.px[i].r;
                    g += c.px[i].g;
                    b += c.px[i].b;
                    ++covered;
                }
            const double n = covered ? covered : 1;
            rgba.push_back(byteOf(r / n));
            rgba.push_back(byteOf(g / n));
            rgba.push_back(byteOf(b / n));
            rgba.push_back(byteOf(covered / double(k * k)));
        }
    return rgba;
}

void putBe32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

void pngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBe32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

bool writePng(const std::string& path, int size, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), rgba.begin() + y * size * 4, rgba.begin() + (y + 1) * size * 4);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    putBe32(header, uint32_t(size));
    putBe32(header, uint32_t(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", {});
    return writeFile(path, out);
}

bool makeDirs(const std::string& path)
{
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

// The sizes the hicolor theme's menus, panels and mixers look for.
bool writeThemeIcons(const std::string& name, const std::string& dir)
{
    bool ok = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = dir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        ok &= makeDirs(folder) && writePng(folder + "/" + name + ".png", size, badgeRgba(size));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--icons") {
        if (writeThemeIcons(argv[2], argv[3]))
            return 0;
        std::fprintf(stderr, "%s: could not write the icons in %s\n", argv[0], argv[3]);
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR | --icons NAME DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const Rgb red{1, 0, 0}, magenta{1, 0, 1}, black{0, 0, 0};

    // Symbols in the coordinates of a 28 x 25 face, and of the 32 x 32 one.
    const Region eject = unite(triangle(7.5, 13.5, 20.5, 13.5, 14, 5.5), box(7.5, 15.5, 20.5, 18.5));
    const Region play = triangle(10, 5.5, 10, 19.5, 21, 12.5);
    const Region pause = unite(box(8.5, 6, 12.5, 19), box(15.5, 6, 19.5, 19));
    const Region stop = box(8, 6.5, 20, 18.5);
    const Region save = unite(box(8.5, 6.5, 23.5, 10), triangle(7.5, 13, 24.5, 13, 16, 25));

    const Face faces[] = {
        {"OPEN1", 28, 25, red, false, eject},    {"OPEN3", 28, 25, red, true, eject},
        {"PLAY1", 28, 25, magenta, false, play}, {"PLAY3", 28, 25, red, true, play},
        {"PA1", 28, 25, red, false, pause},      {"PA3", 28, 25, red, true, pause},
        {"ST1", 28, 25, red, false, stop},       {"ST3", 28, 25, red, true, stop},
        {"SAVE1", 32, 32, red, false, save},     {"SAVE2", 32, 32, red, true, save},
    };
    bool ok = true;
    for (const Face& f : faces) {
        Canvas c = buttonFace(f.w, f.h, f.w > 30 ? 8.0 : 6.0, f.pressed);
        // Pressed: the symbol sinks by a pixel with the button.
        const Region symbol = f.pressed ? offset(f.symbol, 1, 1) : f.symbol;
        paint(c, symbol, f.pressed ? grey(0.06) : grey(0.12));
        ok &= writeBmp8(dir + "/" + f.name + ".bmp", c, f.key);
    }

    Canvas emblem(61, 53);
    drawBadge(emblem, 30.5, 26.5, 26);
    ok &= writeBmp8(dir + "/HL2.bmp", emblem, black);
    ok &= writeIcon(dir + "/MAINICON.ico");
    if (!ok) {
        std::fprintf(stderr, "%s: could not write the files in %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
