// Draws the menu bar's and the settings screens' icons into PNG files (twice the point size, for
// sharp edges on scaled screens). Run by scripts/draw-images; the PNGs are committed beside it.
//
//   draw-menu-images <output folder>

#include "draw-images.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using images::icon;

QColor kInk = images::kWhite;  // white on the bar, dark in the table rows

QPen pen(double width, QColor colour = kInk) {
    return images::pen(width, colour);
}

// A ring of pads, as the slot buttons show a padlayout.
void pads(QPainter& p, QColor colour, bool filled) {
    p.setPen(pen(1.6, colour));
    p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    p.drawEllipse(QPointF(15, 15), 4, 4);
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3.0;
        p.drawEllipse(QPointF(15 + 10 * std::cos(a), 15 + 10 * std::sin(a)), 3, 3);
    }
}

void gear(QPainter& p, QPointF c, double outer, double inner, int teeth) {
    QPainterPath path;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = i * M_PI / teeth;
        const double a1 = (i + 1) * M_PI / teeth;
        const double r = (i % 2 == 0) ? outer : inner;
        QPointF from(c.x() + r * std::cos(a0), c.y() + r * std::sin(a0));
        QPointF to(c.x() + r * std::cos(a1), c.y() + r * std::sin(a1));
        if (i == 0) path.moveTo(from);
        path.lineTo(from);
        path.lineTo(to);
    }
    path.closeSubpath();
    path.addEllipse(c, inner * 0.45, inner * 0.45);
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(path);
}

void midiSocket(QPainter& p, QPointF c, double r) {
    p.setPen(pen(1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    p.setBrush(kInk);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const double a = M_PI + i * M_PI / 4.0;
        p.drawEllipse(QPointF(c.x() + r * 0.6 * std::cos(a), c.y() - r * 0.6 * std::sin(a) * -1), r * 0.12,
                      r * 0.12);
    }
    p.drawRect(QRectF(c.x() - r * 0.15, c.y() + r * 0.65, r * 0.3, r * 0.3));
}

}  // namespace

int main(int argc, char** argv) {
    return images::run(argc, argv, "draw-menu-images", [](const QString& out) {
        bool ok = true;
        const QColor grey(200, 200, 200);

        // Menu bar buttons, 30 x 30 points.
        ok &= icon(out, "padlayout", {30, 30}, [&](QPainter& p) { pads(p, grey, false); });
        ok &= icon(out, "padlayout_sel", {30, 30}, [&](QPainter& p) { pads(p, Qt::black, true); });
        ok &= icon(out, "settings", {30, 30}, [](QPainter& p) { gear(p, {15, 15}, 12, 9, 8); });
        ok &= icon(out, "rec", {30, 30}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.drawEllipse(QPointF(15, 15), 12, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 40, 40));
            p.drawEllipse(QPointF(15, 15), 8, 8);
        });
        ok &= icon(out, "padlayoutmenu", {30, 30}, [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawEllipse(QPointF(11, 11), 6, 6);
            p.drawEllipse(QPointF(11, 22), 4, 4);
            p.drawEllipse(QPointF(21, 14), 4, 4);
            p.drawLine(QPointF(22, 21), QPointF(22, 28));
            p.drawLine(QPointF(18.5, 24.5), QPointF(25.5, 24.5));
        });
        ok &= icon(out, "info", {30, 30}, [](QPainter& p) {
            p.setPen(pen(1.8));
            p.drawEllipse(QPointF(15, 15), 12, 12);
            p.drawLine(QPointF(15, 13), QPointF(15, 21));
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            p.drawEllipse(QPointF(15, 9), 1.5, 1.5);
        });
        for (bool up : {true, false}) {
            ok &= icon(out, up ? "up" : "down", {30, 30}, [up](QPainter& p) {
                p.setPen(pen(2.2));
                const double tip = up ? 8 : 22;
                const double base = up ? 19 : 11;
                p.drawLine(QPointF(7, base), QPointF(15, tip));
                p.drawLine(QPointF(15, tip), QPointF(23, base));
                p.drawLine(QPointF(10, up ? 25 : 5), QPointF(20, up ? 25 : 5));
            });
        }

        // The inter-app host's transpose triggers, 30 x 30 points: a solid arrow on a stem, bolder than the
        // bar's chevrons since the host shows them small. (The slot triggers use "padlayout" with the
        // slot's number drawn on it.)
        for (bool up : {true, false}) {
            ok &= icon(out, up ? "Up" : "Down", {30, 30}, [up](QPainter& p) {
                // Drawn pointing up; the down arrow is the same drawing turned over.
                if (!up) {
                    p.translate(0, 30);
                    p.scale(1, -1);
                }
                QPainterPath head;
                head.moveTo(15, 4);
                head.lineTo(25, 15);
                head.lineTo(5, 15);
                head.closeSubpath();
                p.setPen(pen(2.0));
                p.setBrush(kInk);
                p.drawPath(head);
                p.setPen(Qt::NoPen);
                p.drawRoundedRect(QRectF(11.5, 13, 7, 13), 2, 2);
            });
        }

        // Table rows, 29 x 29 points, dark on the rows' white.
        kInk = QColor(70, 74, 82);
        ok &= icon(out, "micro", {29, 29}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(10.5, 4, 8, 13), 4, 4);
            p.drawArc(QRectF(7, 8, 15, 13), 180 * 16, 180 * 16);
            p.drawLine(QPointF(14.5, 21), QPointF(14.5, 25));
            p.drawLine(QPointF(10.5, 25), QPointF(18.5, 25));
        });
        ok &= icon(out, "general", {29, 29}, [](QPainter& p) {
            p.setPen(pen(1.6));
            for (int i = 0; i < 3; ++i) {
                const double y = 8 + i * 6.5;
                const double knob = i == 1 ? 18 : (i == 0 ? 10 : 14);
                p.drawLine(QPointF(5, y), QPointF(24, y));
                p.setBrush(kInk);
                p.drawEllipse(QPointF(knob, y), 2.4, 2.4);
            }
        });
        ok &= icon(out, "midi", {29, 29}, [](QPainter& p) { midiSocket(p, {14.5, 14.5}, 11); });
        ok &= icon(out, "audio", {29, 29}, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            QPainterPath speaker;
            speaker.moveTo(5, 11);
            speaker.lineTo(10, 11);
            speaker.lineTo(16, 6);
            speaker.lineTo(16, 23);
            speaker.lineTo(10, 18);
            speaker.lineTo(5, 18);
            speaker.closeSubpath();
            p.drawPath(speaker);
            p.setPen(pen(1.6));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(12, 9, 9, 11), -50 * 16, 100 * 16);
            p.drawArc(QRectF(11, 5, 15, 19), -50 * 16, 100 * 16);
        });
        ok &= icon(out, "midi-plug", {29, 29}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.drawRoundedRect(QRectF(8, 4, 13, 12), 2, 2);
            p.drawLine(QPointF(12, 9), QPointF(12, 11));
            p.drawLine(QPointF(17, 9), QPointF(17, 11));
            p.drawLine(QPointF(14.5, 16), QPointF(14.5, 26));
        });
        ok &= icon(out, "midi-net", {29, 29}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.drawEllipse(QPointF(14.5, 14.5), 10.5, 10.5);
            p.drawEllipse(QRectF(9.5, 4, 10, 21));
            p.drawLine(QPointF(4, 14.5), QPointF(25, 14.5));
        });

        // The library card's download button and the padlayout menu's library and share rows, 30 x 30
        // points (drawn as templates in the tint on the card): an arrow down into an open tray, or up
        // out of it.
        for (bool down : {true, false}) {
            ok &= icon(out, down ? "download" : "upload", {30, 30}, [down](QPainter& p) {
                p.setPen(pen(2.0));
                const double tip = down ? 19 : 4;
                const double back = down ? 13 : 10;
                p.drawLine(QPointF(15, 4), QPointF(15, 19));
                p.drawLine(QPointF(9, back), QPointF(15, tip));
                p.drawLine(QPointF(21, back), QPointF(15, tip));
                p.drawLine(QPointF(5, 17), QPointF(5, 25));
                p.drawLine(QPointF(5, 25), QPointF(25, 25));
                p.drawLine(QPointF(25, 25), QPointF(25, 17));
            });
        }

        // The padlayout menu's template row, 29 x 29 points, dark on the rows' white.
        ok &= icon(out, "form_empty_2", {29, 29}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(6, 3.5, 17, 22), 2, 2);
        });

        // The slot chooser's and template picker's list switch, 22 x 22 points, template images that
        // the segmented control draws in its tint: a box (the built-in layouts), a sheet with a pencil
        // (the user's own).
        ok &= icon(out, "256-box2", {22, 22}, [](QPainter& p) {
            p.setPen(pen(1.5));
            p.setBrush(Qt::NoBrush);
            QPainterPath box;
            box.moveTo(11, 3);
            box.lineTo(19, 7);
            box.lineTo(19, 16);
            box.lineTo(11, 20);
            box.lineTo(3, 16);
            box.lineTo(3, 7);
            box.closeSubpath();
            p.drawPath(box);
            p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(11, 11), QPointF(19, 7)}));
            p.drawLine(QPointF(11, 11), QPointF(11, 20));
        });
        ok &= icon(out, "form_with_pencil", {22, 22}, [](QPainter& p) {
            p.setPen(pen(1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(
                QPolygonF({QPointF(13, 19), QPointF(4, 19), QPointF(4, 3), QPointF(15, 3), QPointF(15, 8)}));
            p.drawLine(QPointF(7, 8), QPointF(12, 8));
            p.drawLine(QPointF(7, 12), QPointF(10, 12));
            // The pencil, slanting across the sheet's corner.
            p.drawLine(QPointF(19.5, 9.5), QPointF(12, 17));
            p.drawLine(QPointF(21, 11), QPointF(13.5, 18.5));
            p.drawLine(QPointF(12, 17), QPointF(11, 20));
            p.drawLine(QPointF(11, 20), QPointF(13.5, 18.5));
        });
        // The result overlays' images: a check and a cross, white on the overlay's dark box.
        ok &= icon(out, "hud-check", {37, 37}, [](QPainter& p) {
            p.setPen(pen(3.2, Qt::white));
            p.drawPolyline(QPolygonF({QPointF(8, 19.5), QPointF(15.5, 27), QPointF(29.5, 10)}));
        });
        ok &= icon(out, "hud-x", {37, 37}, [](QPainter& p) {
            p.setPen(pen(3.2, Qt::white));
            p.drawLine(QPointF(10, 10), QPointF(27, 27));
            p.drawLine(QPointF(27, 10), QPointF(10, 27));
        });
        // The online library's share activity: a ring of pads under a small arc, as a cloud of layouts.
        ok &= icon(out, "cosmoria", {30, 30}, [](QPainter& p) {
            pads(p, QColor(0, 204, 204), false);
            p.setPen(pen(1.6, QColor(0, 204, 204)));
            p.drawArc(QRectF(3, 3, 24, 24), 30 * 16, 120 * 16);
        });
        return ok;
    });
}
