#!/usr/bin/env python3
"""Draws the drop picture and the program icon into resources/ with Pillow, and the Windows icon file from it."""

from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

SIZE = 1024
SUPERSAMPLE = 2
FONT_PATH = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
RESOURCES = Path(__file__).resolve().parent.parent / "resources"

WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)
INK = (34, 34, 38, 255)
PDF_RED = (214, 38, 38, 255)
TEXT_GREY = (170, 176, 184, 255)
FLAP_GREY = (218, 222, 228, 255)
BOX_YELLOW = (250, 200, 30, 255)
LID_YELLOW = (232, 170, 14, 255)
ARROW_GREEN = (46, 170, 70, 255)
SILVER = (190, 196, 203, 255)
SILVER_LIGHT = (228, 232, 236, 255)
STEEL_DARK = (120, 128, 138, 255)
PLATE_GREYS = [(150, 156, 163, 255), (172, 178, 185, 255), (196, 201, 206, 255)]
CARDBOARD = (214, 168, 104, 255)

OUTLINE = 14
WINDOWS_ICON_SIZES = [(side, side) for side in (16, 24, 32, 48, 64, 128, 256)]


def px(value):
    return round(value * SUPERSAMPLE)


def grown(box, by):
    left, top, right, bottom = box
    return [px(left - by), px(top - by), px(right + by), px(bottom + by)]


def scaled(box):
    return grown(box, 0)


# A shape paints itself in a colour, grown outward by a margin; painting every
# shape of a group grown in ink and then every shape plain outlines their union.
def rounded_box(box, radius):
    def paint(draw, colour, grow):
        draw.rounded_rectangle(grown(box, grow), px(radius + grow), fill=colour)
    return paint


def polygon(points):
    def paint(draw, colour, grow):
        scaled = [(px(x), px(y)) for x, y in points]
        draw.polygon(scaled, fill=colour)
        if grow:
            draw.line(scaled + scaled[:2], fill=colour, width=px(2 * grow), joint="curve")
    return paint


def outlined(draw, shapes, colour, width=OUTLINE):
    for shape in shapes:
        shape(draw, INK, width)
    for shape in shapes:
        shape(draw, colour, 0)


def load_font(size):
    try:
        return ImageFont.truetype(str(FONT_PATH), px(size))
    except OSError:
        return None


def write_centred(draw, centre, text, size, colour):
    font = load_font(size)
    if font is not None:
        draw.text((px(centre[0]), px(centre[1])), text, font=font, fill=colour, anchor="mm")


def new_layer():
    return Image.new("RGBA", (px(SIZE), px(SIZE)), CLEAR)


def folded_page(draw, box, fold, width):
    """A white page whose top right corner is turned down."""
    left, top, right, bottom = box
    page = [(left, top), (right - fold, top), (right, top + fold), (right, bottom), (left, bottom)]
    flap = [(right - fold, top), (right, top + fold), (right - fold, top + fold)]
    outlined(draw, [polygon(page)], WHITE, width)
    outlined(draw, [polygon(flap)], FLAP_GREY, width * 0.7)


def pdf_sheet(draw, box, band_height, label_size):
    """A page with a red top band carrying the word PDF above grey text lines."""
    left, top, right, bottom = box
    folded_page(draw, box, (right - left) * 0.22, OUTLINE)
    band = (left + 26, top + 34, right - 26, top + 34 + band_height)
    outlined(draw, [rounded_box(band, 10)], PDF_RED, OUTLINE * 0.6)
    write_centred(draw, ((band[0] + band[2]) / 2, (band[1] + band[3]) / 2), "PDF", label_size, WHITE)
    line_top = band[3] + 30
    while line_top + 16 < bottom - 30:
        draw.rounded_rectangle(scaled((left + 30, line_top, right - 30, line_top + 16)), px(8), fill=TEXT_GREY)
        line_top += 38


def draw_sheet_fan(canvas, pivot, angles):
    width, height = 230, 440
    top = pivot[1] - 520
    box = (pivot[0] - width / 2, top, pivot[0] + width / 2, top + height)
    for angle in angles:
        layer = new_layer()
        pdf_sheet(ImageDraw.Draw(layer), box, 84, 62)
        turned = layer.rotate(angle, resample=Image.BICUBIC, center=(px(pivot[0]), px(pivot[1])))
        canvas.alpha_composite(turned)


def fan_order(spread, count):
    """Angles from the outside in, so the middle sheet lies on top."""
    step = 2 * spread / (count - 1)
    angles = [spread - i * step for i in range(count)]
    return sorted(angles, key=lambda angle: -abs(angle))


def draw_plates(draw):
    plates = [(60, 900, 680, 962), (86, 846, 654, 908), (112, 792, 628, 854)]
    for plate, colour in zip(plates, PLATE_GREYS):
        outlined(draw, [rounded_box(plate, 14)], colour)
        left, top, right, _ = plate
        draw.line([(px(left + 24), px(top + 16)), (px(right - 24), px(top + 16))],
                  fill=SILVER_LIGHT, width=px(8))


def draw_archive_box(draw):
    outlined(draw, [rounded_box((150, 500, 620, 800), 16)], BOX_YELLOW)
    outlined(draw, [rounded_box((130, 462, 640, 540), 18)], LID_YELLOW)
    draw_zipper(draw, x=262, top=540, bottom=792)
    draw_down_arrow(draw, centre_x=470, top=580, bottom=770, width=170)


def draw_zipper(draw, x, top, bottom):
    outlined(draw, [rounded_box((x - 20, top, x + 20, bottom), 4)], STEEL_DARK, OUTLINE * 0.6)
    tooth_top = top + 10
    side = -1
    while tooth_top + 14 < bottom - 6:
        tooth_x = x + side * 7
        draw.rectangle(scaled((tooth_x - 9, tooth_top, tooth_x + 9, tooth_top + 14)), fill=SILVER_LIGHT)
        tooth_top += 22
        side = -side
    outlined(draw, [rounded_box((x - 26, top + 20, x + 26, top + 110), 14)], SILVER, OUTLINE * 0.7)
    draw.rounded_rectangle(scaled((x - 10, top + 70, x + 10, top + 96)), px(8), fill=INK)


def draw_down_arrow(draw, centre_x, top, bottom, width):
    shaft = width * 0.42
    head_top = top + (bottom - top) * 0.45
    points = [
        (centre_x - shaft / 2, top), (centre_x + shaft / 2, top),
        (centre_x + shaft / 2, head_top), (centre_x + width / 2, head_top),
        (centre_x, bottom),
        (centre_x - width / 2, head_top), (centre_x - shaft / 2, head_top),
    ]
    outlined(draw, [polygon(points)], ARROW_GREEN)


def draw_c_clamp(draw):
    """An upright clamp opening to the left: frame, fixed jaw, screw with swivel pad and T-handle."""
    frame = [
        rounded_box((902, 150, 978, 860), 32),
        rounded_box((716, 150, 978, 224), 32),
        rounded_box((744, 786, 978, 860), 32),
    ]
    outlined(draw, frame, SILVER)
    draw.rounded_rectangle(scaled((930, 200, 946, 810)), px(8), fill=SILVER_LIGHT)
    outlined(draw, [rounded_box((724, 224, 800, 254), 6)], STEEL_DARK, OUTLINE * 0.7)
    outlined(draw, [rounded_box((748, 430, 778, 968), 6)], SILVER, OUTLINE * 0.7)
    for thread_y in range(460, 786, 34):
        draw.line([(px(750), px(thread_y)), (px(776), px(thread_y + 12))], fill=STEEL_DARK, width=px(6))
    outlined(draw, [rounded_box((718, 406, 808, 436), 6)], STEEL_DARK, OUTLINE * 0.7)
    outlined(draw, [rounded_box((700, 944, 846, 976), 14)], SILVER, OUTLINE * 0.7)


def downscaled(canvas):
    return canvas.resize((SIZE, SIZE), resample=Image.LANCZOS)


def draw_drop_picture():
    canvas = Image.new("RGBA", (px(SIZE), px(SIZE)), WHITE)
    draw_sheet_fan(canvas, pivot=(385, 620), angles=fan_order(24, 5))
    draw = ImageDraw.Draw(canvas)
    draw_plates(draw)
    draw_archive_box(draw)
    draw_c_clamp(draw)
    return downscaled(canvas).convert("RGB")


def draw_inward_arrow(draw, tip_x, centre_y, direction):
    """A bold arrow whose tip is at tip_x; direction +1 points right, -1 left."""
    length, head, shaft = 200, 120, 112
    back = tip_x - direction * length
    neck = tip_x - direction * head
    points = [
        (back, centre_y - shaft / 2), (neck, centre_y - shaft / 2), (neck, centre_y - 140),
        (tip_x, centre_y),
        (neck, centre_y + 140), (neck, centre_y + shaft / 2), (back, centre_y + shaft / 2),
    ]
    outlined(draw, [polygon(points)], ARROW_GREEN, 30)


def draw_icon():
    canvas = Image.new("RGBA", (px(SIZE), px(SIZE)), WHITE)
    draw = ImageDraw.Draw(canvas)
    outlined(draw, [rounded_box((36, 36, 988, 988), 170)], CARDBOARD, 30)
    icon_sheet(draw, (352, 130, 672, 894))
    draw_inward_arrow(draw, tip_x=284, centre_y=700, direction=1)
    draw_inward_arrow(draw, tip_x=740, centre_y=700, direction=-1)
    return downscaled(canvas).convert("RGB")


def icon_sheet(draw, box):
    """The icon's page: few, heavy strokes so that it still reads at 16 pixels."""
    left, top, right, _ = box
    folded_page(draw, box, 110, 34)
    band = (left - 60, top + 190, right + 60, top + 380)
    outlined(draw, [rounded_box(band, 24)], PDF_RED, 30)
    write_centred(draw, ((band[0] + band[2]) / 2, (band[1] + band[3]) / 2 + 4), "PDF", 136, WHITE)


def write_windows_icon(icon):
    # Windows takes the frame nearest to each size it shows; 256 is the largest an .ico holds.
    (RESOURCES / "windows").mkdir(exist_ok=True)
    icon.convert("RGBA").save(RESOURCES / "windows" / "tarvelo.ico", sizes=WINDOWS_ICON_SIZES)


def main():
    RESOURCES.mkdir(exist_ok=True)
    draw_drop_picture().save(RESOURCES / "drop.png", optimize=True)
    icon = draw_icon()
    icon.save(RESOURCES / "icon.png", optimize=True)
    write_windows_icon(icon)


if __name__ == "__main__":
    main()
