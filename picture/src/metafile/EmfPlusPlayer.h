// The EMF+ player: plays the records in order onto SVG, keeping the graphics state (world and
// page transforms, clips, saved states) and the object table. EmfPlusPlayer.cpp holds the
// records and the state, EmfPlusDraw.cpp what they draw.
#pragma once

#include "EmfPlusObjects.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace regionlab::detail::emfplus {

class Player {
public:
    Player(std::int64_t width, std::int64_t height, std::size_t budget)
        : width_(width), height_(height), budget_(budget) {}

    // Takes the frame from the EMF header record.
    void Header(const std::uint8_t* emfHeader);
    // Plays one record; one that is damaged is dropped. Nothing more once the budget is spent.
    void Record(std::uint16_t type, std::uint16_t flags, Cursor c);
    // The whole SVG document.
    std::string Finish();

private:
    // A clip path: the union of its parts.
    struct ClipPart {
        std::shared_ptr<const std::string> d; // in world coordinates under m
        Matrix m;
        bool winding;
    };
    struct Clip {
        std::string id;
        std::vector<ClipPart> parts;
    };
    struct State {
        Matrix world;
        std::uint32_t pageUnit = 1;
        double pageScale = 1;
        std::vector<Clip> clips; // all in force
    };

    // The state and the records (EmfPlusPlayer.cpp)
    void UpdateDevice();
    double PageFactor() const;
    Matrix Total() const;
    Paint BrushOf(std::uint16_t flags, std::uint32_t value);
    void Transform(std::uint16_t flags, const Matrix& m);
    void Play(std::uint16_t type, std::uint16_t flags, Cursor& c);
    void Save(std::uint32_t index);
    void Restore(std::uint32_t index);

    // What is drawn (EmfPlusDraw.cpp)
    void Emit(const std::string& d, const char* fill, const Paint* paint, const Pen* pen,
              const Matrix& m);
    void Fill(const std::string& d, const Paint& p, bool winding = false);
    void Stroke(const std::string& d, std::uint32_t penId);
    void OpenClips();
    void CloseClips();
    void SetClip(const std::string& d, std::uint16_t flags, bool winding);
    Clip DefineClip(std::vector<ClipPart> parts);
    void OffsetClips(double dx, double dy);
    // A text's size: em in the text element's own units, and unit, the world units one of them
    // spans (1 but for an em too large for the font engine, see EmOf).
    struct TextSize {
        double em = 0, unit = 1;
    };
    TextSize EmOf(const Font& font, const Matrix& total) const;
    std::string TextElement(const Font& font, TextSize size, const Paint& paint, const char* anchor,
                            const Matrix& total);
    void Text(std::uint16_t flags, Cursor& c);
    void DriverText(std::uint16_t flags, Cursor& c);
    void DrawImage(std::uint32_t id, const Rect& src, const Point& p0, const Point& p1,
                   const Point& p2);

    const std::int64_t width_, height_;
    const std::size_t budget_;
    std::int32_t frameLeft_ = 0, frameTop_ = 0, frameRight_ = 0, frameBottom_ = 0;
    double dpi_ = 96;
    bool video_ = true;
    Matrix device_;
    State state_;
    std::vector<std::pair<std::uint32_t, State>> saved_;
    ObjectTable objects_;
    SvgDefs defs_;
    std::string out_;
    std::size_t openCount_ = 0;
    bool clipsOpen_ = false;
};

} // namespace regionlab::detail::emfplus
