// Where a picture goes in an area of another shape: as large as fits, aspect kept,
// centred; what is left of the area is the bars.
#pragma once

struct LetterboxRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline LetterboxRect letterbox(int pictureWidth, int pictureHeight, int areaWidth,
                               int areaHeight) {
    LetterboxRect rect;
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return rect;
    // Integer cross products: no rounding decides between bars top or bars at the sides.
    const long long wide = static_cast<long long>(areaWidth) * pictureHeight;
    const long long tall = static_cast<long long>(areaHeight) * pictureWidth;
    if (wide >= tall) {
        rect.height = areaHeight;
        rect.width = static_cast<int>((tall + pictureHeight / 2) / pictureHeight);
    } else {
        rect.width = areaWidth;
        rect.height = static_cast<int>((wide + pictureWidth / 2) / pictureWidth);
    }
    rect.x = (areaWidth - rect.width) / 2;
    rect.y = (areaHeight - rect.height) / 2;
    return rect;
}

// The four bars around a picture that letterbox() placed in an area, as rectangles
// counted from the area's bottom-left corner (GL's scissor boxes): left, right, below,
// above. A side the picture reaches has a bar with no width or no height.
struct LetterboxBars {
    LetterboxRect bars[4];
};

inline LetterboxBars letterboxBars(const LetterboxRect& picture, int areaWidth, int areaHeight) {
    const int right = picture.x + picture.width, top = picture.y + picture.height;
    LetterboxBars result;
    result.bars[0] = {0, 0, picture.x, areaHeight};
    result.bars[1] = {right, 0, areaWidth - right, areaHeight};
    result.bars[2] = {picture.x, 0, picture.width, picture.y};
    result.bars[3] = {picture.x, top, picture.width, areaHeight - top};
    return result;
}

// Captures above 1080p hold one frame at a time wherever a smaller one would keep
// several in flight: at 3840 x 2160 each is 25 MB, and a software renderer draws them
// far more slowly than they are read back or encoded.
inline bool largePicture(int width, int height) {
    return static_cast<long long>(width) * height > 1920LL * 1080;
}
