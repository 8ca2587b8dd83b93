/*
 * Builds polygon lists for planar faces, boxes, lathed solids and boulders, places them, and
 * writes a model as OBJ text. The builders append to a caller's list through emit, which removes
 * collapsed corners, so a quad that closes at a pole comes out as a triangle. Corner order carries
 * the outward direction: normals are computed from it, so reversing it turns a surface inside out.
 * Shapes meant to sit at an angle are built first and then moved with placement and the transform
 * functions; writeObj comes last and merges equal values.
 */
#include "Mesh.h"

#include "Noise.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>

namespace {

constexpr float kPi = 3.14159265f;

// Newell's method: summing over all edges tolerates repeated corners and slightly bent polygons,
// where a cross product of two edges could fail. Counter-clockwise corners give a normal toward
// the viewer: the unit square in x and y sums to (0, 0, 2) before normalising. The outline must
// enclose some area, since a zero sum has no direction.
glm::vec3 newellNormal(const Polygon& poly) {
  glm::vec3 n(0.0f);
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const glm::vec3& a = poly[i].position;
    const glm::vec3& b = poly[(i + 1) % poly.size()].position;
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return glm::normalize(n);
}

// Drops repeated positions; a polygon left with fewer than three corners vanishes.
void emit(Polygons& out, Polygon poly) {
  Polygon clean;
  for (const Corner& c : poly) {
    // Compares with the last corner kept, not the last one read, so a run of tiny steps cannot
    // slip through one by one.
    if (clean.empty() || glm::distance(clean.back().position, c.position) > 1e-6f) {
      clean.push_back(c);
    }
  }
  // The outline is closed, so the end is also checked against the start.
  while (clean.size() > 1 && glm::distance(clean.front().position, clean.back().position) < 1e-6f) {
    clean.pop_back();
  }
  if (clean.size() >= 3) {
    out.push_back(std::move(clean));
  }
}

// The text is also the key by which writeObj merges equal values, so six decimals set the merging
// precision. Values that would round to zero are set to zero first; otherwise "-0.000000" and
// "0.000000" would become two entries.
std::string fmt(const char* tag, glm::vec3 v) {
  char buf[96];
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(v[i]) < 5e-7f) {
      v[i] = 0.0f; // no "-0.000000"
    }
  }
  std::snprintf(buf, sizeof buf, "%s %.6f %.6f %.6f", tag, v.x, v.y, v.z);
  return buf;
}

std::string fmt(glm::vec2 v) {
  char buf[64];
  for (int i = 0; i < 2; ++i) {
    if (std::fabs(v[i]) < 5e-7f) {
      v[i] = 0.0f;
    }
  }
  std::snprintf(buf, sizeof buf, "vt %.6f %.6f", v.x, v.y);
  return buf;
}

// The renderer derives the tangent from (0, 1, 1) with the normal's component removed; a
// normal (anti)parallel to that vector leaves no tangent, so such normals are tipped slightly.
bool nudgeFromTangentReference(glm::vec3& n) {
  // The limit is compared without sign to catch both directions. The push along x is at right
  // angles to r and tips the normal by about 5 degrees. A caught normal has an x of at most about
  // 0.017 either way, so 0.09 clears the limit even when it points against the push.
  const glm::vec3 r = glm::normalize(glm::vec3(0.0f, 1.0f, 1.0f));
  if (std::fabs(glm::dot(n, r)) > 0.99985f) { // within about one degree
    n = glm::normalize(n + glm::vec3(0.09f, 0.0f, 0.0f));
    return true;
  }
  return false;
}

} // namespace

// An object without corners returns the inverted start values, with min above max.
Bounds MeshObject::bounds() const {
  Bounds b;
  for (const Polygon& p : polygons) {
    for (const Corner& c : p) {
      b.add(c.position);
    }
  }
  return b;
}

// The reference points into the objects vector, so the next add may invalidate it. Finish filling
// one object before adding another.
Polygons& Model::add(const std::string& objectName) {
  objects.push_back(MeshObject{objectName, {}});
  return objects.back().polygons;
}

// The upper 3x3 part is applied to normals directly, which is right for rotation and uniform
// scale; a non-uniform scale would tilt them off the surface.
void transformPolygons(Polygons& polygons, const glm::mat4& m) {
  glm::mat3 rot(m);
  for (Polygon& p : polygons) {
    for (Corner& c : p) {
      c.position = glm::vec3(m * glm::vec4(c.position, 1.0f));
      c.normal = glm::normalize(rot * c.normal);
    }
  }
}

// Takes the polygons by value, so a caller can keep one template and place it repeatedly, or move
// it in when it is no longer needed.
void appendTransformed(Polygons& out, Polygons polygons, const glm::mat4& m) {
  transformPolygons(polygons, m);
  for (Polygon& p : polygons) {
    out.push_back(std::move(p));
  }
}

// Angles are in radians. As the matrices multiply on the right, a point is rolled first, then
// pitched, then yawed, and moved last.
glm::mat4 placement(glm::vec3 position, float yaw, float pitch, float roll) {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
  m = glm::rotate(m, yaw, glm::vec3(0, 1, 0));
  m = glm::rotate(m, pitch, glm::vec3(1, 0, 0));
  m = glm::rotate(m, roll, glm::vec3(0, 0, 1));
  return m;
}

// Needs at least three corners. The normal must be known before the texture axes, so the corners
// are first stored with empty values and completed in a second pass.
void addPlanar(Polygons& out, const std::vector<glm::vec3>& corners, float uvScale,
               glm::vec3 uvOrigin) {
  Polygon poly;
  for (const glm::vec3& p : corners) {
    poly.push_back(Corner{p, glm::vec2(0.0f), glm::vec3(0.0f)});
  }
  glm::vec3 n = newellNormal(poly);
  glm::vec3 u;
  if (std::fabs(n.y) < 0.7f) {
    // Horizontal by construction, since it is at right angles to world up. For a wall facing +z it
    // gives u = +x, and n x u then gives v = +y. The 0.7 limit keeps n well away from vertical,
    // where this cross product would shrink to zero.
    u = glm::normalize(glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), n));
  } else {
    glm::vec3 edge = corners[1] - corners[0];
    // A block with merged corners can have a zero first edge, so the next one supplies the
    // direction.
    if (glm::length(edge) < 1e-6f) {
      edge = corners[2] - corners[1];
    }
    // Removes any part of the edge that leaves the plane, which keeps u, v and n mutually
    // perpendicular even if the corners are not quite flat.
    u = glm::normalize(edge - n * glm::dot(n, edge));
  }
  glm::vec3 v = glm::cross(n, u);
  for (Corner& k : poly) {
    glm::vec3 d = k.position - uvOrigin;
    // uvScale is the world length of one texture repeat: with 4, a point 2 units along u gets 0.5.
    // Faces sharing an origin and axes therefore continue each other's texture.
    k.uv = glm::vec2(glm::dot(d, u), glm::dot(d, v)) / uvScale;
    k.normal = n;
  }
  emit(out, std::move(poly));
}

void addHexahedron(Polygons& out, const std::array<glm::vec3, 8>& c, float uvScale,
                   glm::vec3 uvOrigin, unsigned faceMask) {
  // The row order must match the bits of the face mask, and each row runs counter-clockwise seen
  // from outside. Bottom row 0, 1, 2, 3 goes +x and then +z, which gives a normal of -y.
  static const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                  {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  for (int f = 0; f < 6; ++f) {
    if ((faceMask & (1U << f)) != 0U) {
      addPlanar(out, {c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]]}, uvScale,
                uvOrigin);
    }
  }
}

void addBox(Polygons& out, glm::vec3 center, glm::vec3 halfSize, float uvScale, glm::vec3 uvOrigin,
            unsigned faceMask) {
  glm::vec3 lo = center - halfSize;
  glm::vec3 hi = center + halfSize;
  addHexahedron(out,
                {glm::vec3(lo.x, lo.y, lo.z), glm::vec3(hi.x, lo.y, lo.z),
                 glm::vec3(hi.x, lo.y, hi.z), glm::vec3(lo.x, lo.y, hi.z),
                 glm::vec3(lo.x, hi.y, lo.z), glm::vec3(hi.x, hi.y, lo.z),
                 glm::vec3(hi.x, hi.y, hi.z), glm::vec3(lo.x, hi.y, hi.z)},
                uvScale, uvOrigin, faceMask);
}

// Vertical shift only, so normals stay valid. With the lowest point at 1.5 and sink 0.2, the shift
// is -1.7 and the lowest point ends at -0.2. Texture coordinates keep the values they had before
// the move.
void restOnGround(Polygons& polygons, float sink) {
  float lowest = 1e30f;
  for (const Polygon& p : polygons) {
    for (const Corner& c : p) {
      lowest = std::min(lowest, c.position.y);
    }
  }
  for (Polygon& p : polygons) {
    for (Corner& c : p) {
      c.position.y += -sink - lowest;
    }
  }
}

// Needs at least one row, rows of equal length and uvs of the same shape. Outward is the side from
// which i runs right and j runs up.
void addGrid(Polygons& out, const std::vector<std::vector<glm::vec3>>& rows,
             const std::vector<std::vector<glm::vec2>>& uvs, bool wrap) {
  const std::size_t nj = rows.size();
  const std::size_t ni = rows.front().size();
  std::vector<std::vector<glm::vec3>> normals(nj, std::vector<glm::vec3>(ni, glm::vec3(0.0f)));
  for (std::size_t j = 0; j + 1 < nj; ++j) {
    for (std::size_t i = 0; i + 1 < ni; ++i) {
      glm::vec3 d1 = rows[j + 1][i + 1] - rows[j][i];
      glm::vec3 d2 = rows[j + 1][i] - rows[j][i + 1];
      // The cross product of the diagonals is twice the quad's area long, so larger quads weigh
      // more in the smoothed normal. It still works when one side of the quad has collapsed at a
      // pole.
      glm::vec3 fn = glm::cross(d1, d2);
      normals[j][i] += fn;
      normals[j][i + 1] += fn;
      normals[j + 1][i] += fn;
      normals[j + 1][i + 1] += fn;
    }
  }
  for (std::size_t j = 0; j < nj; ++j) {
    if (wrap) {
      // The seam columns share positions but have different texture coordinates. Each has gathered
      // only the quads on its own side, so both receive the sum; otherwise the seam would show in
      // the shading.
      glm::vec3 sum = normals[j][0] + normals[j][ni - 1];
      normals[j][0] = sum;
      normals[j][ni - 1] = sum;
    }
  }
  // Corners that share a position (a pole) share the normal of the whole fan.
  for (std::size_t j = 0; j < nj; ++j) {
    bool pole = true;
    for (std::size_t i = 1; i < ni; ++i) {
      pole = pole && glm::distance(rows[j][i], rows[j][0]) < 1e-6f;
    }
    if (pole) {
      glm::vec3 sum(0.0f);
      // Runs after the seam step and leaves out the last column, which in a wrapped grid already
      // repeats the first one's sum.
      for (std::size_t i = 0; i + 1 < ni; ++i) {
        sum += normals[j][i];
      }
      for (std::size_t i = 0; i < ni; ++i) {
        normals[j][i] = sum;
      }
    }
  }
  auto corner = [&](std::size_t j, std::size_t i) {
    return Corner{rows[j][i], uvs[j][i], glm::normalize(normals[j][i])};
  };
  for (std::size_t j = 0; j + 1 < nj; ++j) {
    for (std::size_t i = 0; i + 1 < ni; ++i) {
      emit(out, {corner(j, i), corner(j, i + 1), corner(j + 1, i + 1), corner(j + 1, i)});
    }
  }
}

void addLathe(Polygons& out, const std::vector<glm::vec2>& profile, int segments, float uvScale,
              float creaseDegrees, const LatheDeform& deform) {
  // Arc length along the profile gives v, so texture runs on across creases.
  std::vector<float> arc(profile.size(), 0.0f);
  float maxRadius = 0.0f;
  for (std::size_t k = 1; k < profile.size(); ++k) {
    arc[k] = arc[k - 1] + glm::distance(profile[k], profile[k - 1]);
  }
  for (const glm::vec2& p : profile) {
    maxRadius = std::max(maxRadius, p.x);
  }
  // A whole number of repeats makes the texture meet itself at the seam. With radius 1 and uvScale
  // 4 the girth is 1.57 repeats, rounded to 2. The widest radius sets the count, so the texture is
  // squeezed on narrower rings.
  float uTiles = std::max(1.0f, std::round(2.0f * kPi * maxRadius / uvScale));
  float creaseCos = std::cos(glm::radians(creaseDegrees));
  std::size_t start = 0;
  while (start + 1 < profile.size()) {
    std::size_t end = start + 1;
    while (end + 1 < profile.size()) {
      glm::vec2 a = glm::normalize(profile[end] - profile[end - 1]);
      glm::vec2 b = glm::normalize(profile[end + 1] - profile[end]);
      // A smaller dot product means a sharper bend. At 35 degrees the limit is about 0.82, so a
      // right-angled corner, with dot product 0, ends the section.
      if (glm::dot(a, b) < creaseCos) {
        break;
      }
      ++end;
    }
    std::vector<std::vector<glm::vec3>> rows;
    std::vector<std::vector<glm::vec2>> uvs;
    for (std::size_t k = start; k <= end; ++k) {
      std::vector<glm::vec3> row;
      std::vector<glm::vec2> uvRow;
      for (int i = 0; i <= segments; ++i) {
        // The modulo gives the last column angle 0 rather than a full turn, so its points equal
        // the first column's exactly, deformed or not. The texture coordinate below uses the plain
        // i and goes on to the full repeat count.
        float angle = 2.0f * kPi * static_cast<float>(i % segments) / static_cast<float>(segments);
        glm::vec3 p(profile[k].x * std::sin(angle), profile[k].y, profile[k].x * std::cos(angle));
        if (deform) {
          // Deforming before addGrid lets the normals follow the final shape. Texture coordinates
          // still come from the undeformed profile.
          p = deform(angle, p);
        }
        row.push_back(p);
        uvRow.emplace_back(uTiles * static_cast<float>(i) / static_cast<float>(segments),
                           arc[k] / uvScale);
      }
      rows.push_back(std::move(row));
      uvs.push_back(std::move(uvRow));
    }
    addGrid(out, rows, uvs, true);
    // The next section starts on the ring that ended this one. Each section smooths its own copy
    // of that ring, which produces the hard edge.
    start = end;
  }
}

void addRock(Polygons& out, glm::vec3 center, glm::vec3 radii, float yaw, std::uint32_t seed,
             float uvScale, int subdivisions) {
  // Golden ratio: with it the twelve points below form a regular icosahedron. Each subdivision
  // turns a triangle into four, so the count is 20 * 4^n, or 320 for two.
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<glm::vec3> verts = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                  {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                  {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<glm::ivec3> tris = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                  {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                  {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                  {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (glm::vec3& v : verts) {
    v = glm::normalize(v);
  }
  for (int s = 0; s < subdivisions; ++s) {
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      // The sorted pair makes both triangles at an edge find the same midpoint. Separate copies
      // would split the smooth normals along that edge.
      auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) {
        return it->second;
      }
      verts.push_back(glm::normalize(verts[a] + verts[b]));
      int idx = static_cast<int>(verts.size()) - 1;
      mid[key] = idx;
      return idx;
    };
    std::vector<glm::ivec3> next;
    for (const glm::ivec3& tri : tris) {
      int ab = midpoint(tri.x, tri.y);
      int bc = midpoint(tri.y, tri.z);
      int ca = midpoint(tri.z, tri.x);
      // The four children keep their parent's winding, so their normals still point outward.
      next.push_back({tri.x, ab, ca});
      next.push_back({tri.y, bc, ab});
      next.push_back({tri.z, ca, bc});
      next.push_back({ab, bc, ca});
    }
    tris = std::move(next);
  }
  // Moves each seed to another region of the noise: seed 100 leaves 3 and 11, giving the offset
  // (4.11, 7.81, 0).
  glm::vec3 offset(static_cast<float>(seed % 97U) * 1.37f, static_cast<float>(seed % 89U) * 0.71f,
                   0.0f);
  glm::mat4 place = placement(center, yaw);
  std::vector<glm::vec3> world(verts.size());
  for (std::size_t k = 0; k < verts.size(); ++k) {
    glm::vec3 d = verts[k];
    float bumps = 0.22f * fbm3(d * 1.3f + offset, 4, seed);
    // Ridged term gives the broken, faceted look of weathered rock.
    float ridges = 0.12f * (0.5f - std::fabs(gradientNoise3(d * 2.2f + offset, seed + 5U)));
    // Noise is sampled by direction on the unit sphere, so there is no seam. The radii are applied
    // afterwards and stretch the bumps along with the body.
    glm::vec3 p = d * (1.0f + bumps + ridges) * radii;
    // Done before placement, which here only yaws and moves, so the cut underside stays level.
    p.y = std::max(p.y, -0.55f * radii.y); // flattened underside, below the sand
    world[k] = glm::vec3(place * glm::vec4(p, 1.0f));
  }
  std::vector<glm::vec3> normals(verts.size(), glm::vec3(0.0f));
  for (const glm::ivec3& tri : tris) {
    glm::vec3 fn = glm::cross(world[tri.y] - world[tri.x], world[tri.z] - world[tri.x]);
    // Adding the unnormalised products weights each triangle by its area, and shared vertex
    // indices blend them into smooth normals.
    normals[tri.x] += fn;
    normals[tri.y] += fn;
    normals[tri.z] += fn;
  }
  for (const glm::ivec3& tri : tris) {
    glm::vec3 fn =
        glm::normalize(glm::cross(world[tri.y] - world[tri.x], world[tri.z] - world[tri.x]));
    glm::vec3 a = glm::abs(fn);
    Polygon poly;
    for (int k : {tri.x, tri.y, tri.z}) {
      glm::vec3 p = world[k];
      // Projects along the axis the flat face normal follows most, chosen once per triangle so its
      // corners agree. A normal of (0.2, 0.9, 0.3) uses x and z. World positions keep the texture
      // at one scale on large and small rocks.
      glm::vec2 uv = a.y >= a.x && a.y >= a.z ? glm::vec2(p.x, p.z)
                     : a.x >= a.z             ? glm::vec2(p.z, p.y)
                                              : glm::vec2(p.x, p.y);
      poly.push_back(Corner{p, uv / uvScale, glm::normalize(normals[k])});
    }
    emit(out, std::move(poly));
  }
}

ObjStats writeObj(const std::string& path, const Model& model) {
  // Binary mode keeps the line ends as plain "\n" on all platforms.
  std::ofstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("Failed to open for writing: " + path);
  }
  ObjStats stats;
  file << "# Solvenne scene generator\n# " << model.fileName << "\n";
  for (const MeshObject& object : model.objects) {
    std::unordered_map<std::string, int> vIndex;
    std::unordered_map<std::string, int> tIndex;
    std::unordered_map<std::string, int> nIndex;
    std::string vLines;
    std::string tLines;
    std::string nLines;
    std::string fLines;
    // Returns the number of an existing equal line or appends a new one. OBJ indices start at 1
    // and run on through the whole file, so base holds the count from earlier objects: after 8
    // vertices, the next object's first is 9.
    auto index = [](std::unordered_map<std::string, int>& map, std::string& lines,
                    const std::string& key, int base) {
      auto it = map.find(key);
      if (it != map.end()) {
        return it->second;
      }
      int idx = base + static_cast<int>(map.size()) + 1;
      map.emplace(key, idx);
      lines += key;
      lines += '\n';
      return idx;
    };
    for (const Polygon& poly : object.polygons) {
      fLines += 'f';
      for (const Corner& c : poly) {
        glm::vec3 n = glm::normalize(c.normal);
        // Nudged before formatting, so the merged text holds the final normal. The count is per
        // corner, not per distinct normal.
        stats.nudgedNormals += nudgeFromTangentReference(n) ? 1 : 0;
        int vi = index(vIndex, vLines, fmt("v", c.position), stats.vertices);
        int ti = index(tIndex, tLines, fmt(c.uv), stats.texCoords);
        int ni = index(nIndex, nLines, fmt("vn", n), stats.normals);
        fLines += ' ' + std::to_string(vi) + '/' + std::to_string(ti) + '/' + std::to_string(ni);
      }
      fLines += '\n';
      ++stats.faces;
      // Polygons with more than four corners appear only in the face total.
      stats.triangles += poly.size() == 3 ? 1 : 0;
      stats.quads += poly.size() == 4 ? 1 : 0;
    }
    // Added only once the object is complete, because these totals serve as the index base while
    // its corners are being numbered.
    stats.vertices += static_cast<int>(vIndex.size());
    stats.texCoords += static_cast<int>(tIndex.size());
    stats.normals += static_cast<int>(nIndex.size());
    file << "o " << object.name << '\n' << vLines << tLines << nLines << "s off\n" << fLines;
  }
  // A failed write leaves the stream in an error state, so one test here covers the insertions
  // above.
  if (!file) {
    throw std::runtime_error("Failed to write: " + path);
  }
  return stats;
}
