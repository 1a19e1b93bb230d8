// Draws the welcome screen's, the tutorial's and the info screen's pictures into PNG files (twice the
// point size). Run by scripts/draw-images; the PNGs are committed beside it.
//
// The tutorial pictures are diagrams of what each page teaches, drawn under the page's texts in thin
// lines, so that the texts stay readable on them: a fingertip touching, tapping and pushing (page 0),
// sliding from pad to pad and lifting between them (page 1), rocking and sliding outwards (page 2),
// several fingers at once (page 3), players joined by their instruments (page 4).
//
//   draw-welcome-images <output folder>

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
using images::kWhite;
using images::pen;
const QColor kFaint(255, 255, 255, 90);
const QColor kTint(0, 204, 204);
const QColor kTintFaint(0, 204, 204, 110);

// A pad: a thin ring.
void pad(QPainter& p, QPointF c, double r, QColor colour = kFaint) {
    p.setPen(pen(1.2, colour));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
}

// A fingertip seen from above: a filled contact ellipse, larger for a firmer touch.
void fingertip(QPainter& p, QPointF c, double size, double alpha) {
    QColor fill = kTint;
    fill.setAlphaF(static_cast<float>(alpha));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c, size, size * 1.25);
}

void arrow(QPainter& p, QPointF from, QPointF to, QColor colour = kWhite) {
    p.setPen(pen(1.6, colour));
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    for (double side : {-0.5, 0.5}) {
        p.drawLine(to, to - QPointF(9 * std::cos(a + side), 9 * std::sin(a + side)));
    }
}

// Ripples around a point: how hard a touch presses.
void ripples(QPainter& p, QPointF c, double from, int count) {
    for (int i = 0; i < count; ++i) {
        QColor colour = kTint;
        colour.setAlphaF(0.55f - 0.15f * static_cast<float>(i));
        p.setPen(pen(1.2, colour));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, from + 9 * i, from + 9 * i);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return images::run(argc, argv, "draw-welcome-images", [](const QString& out) {
        bool ok = true;

        // The close buttons of the welcome and tutorial cards, 40 x 40: a cross in a thin ring.
        ok &= icon(out, "close", {40, 40}, [](QPainter& p) {
            p.setPen(pen(1.4, QColor(255, 255, 255, 200)));
            p.drawEllipse(QPointF(20, 20), 15, 15);
            p.setPen(pen(2.0));
            p.drawLine(QPointF(14, 14), QPointF(26, 26));
            p.drawLine(QPointF(26, 14), QPointF(14, 26));
        });

        // The foot of the welcome card, 300 x 60: a row of small pads in the tint, growing to the middle.
        ok &= icon(out, "welcome-rings", {300, 60}, [](QPainter& p) {
            const double radii[] = {6, 9, 13, 18, 13, 9, 6};
            double x = 150 - 3 * 38;
            for (double r : radii) {
                pad(p, QPointF(x, 30), r, kTintFaint);
                x += 38;
            }
        });

        // Page 0, articulation: a light touch, a tap, a push, each with an arrow towards the playground.
        ok &= icon(out, "tutorial0", {450, 670}, [](QPainter& p) {
            pad(p, QPointF(350, 260), 42);
            fingertip(p, QPointF(350, 260), 7, 0.45);
            arrow(p, QPointF(400, 260), QPointF(440, 260), kFaint);

            pad(p, QPointF(350, 445), 42);
            fingertip(p, QPointF(350, 445), 10, 0.7);
            p.setPen(pen(1.4, kFaint));
            p.drawLine(QPointF(350, 395), QPointF(350, 418));
            p.drawLine(QPointF(344, 411), QPointF(350, 418));
            p.drawLine(QPointF(356, 411), QPointF(350, 418));
            arrow(p, QPointF(400, 445), QPointF(440, 445), kFaint);

            // High enough that the outer ripple ends inside the picture.
            pad(p, QPointF(330, 622), 36);
            fingertip(p, QPointF(330, 622), 15, 0.9);
            ripples(p, QPointF(330, 622), 24, 3);
            arrow(p, QPointF(385, 622), QPointF(440, 622), kFaint);
        });

        // Page 1, phrasing: legato slides from pad to pad in one stroke; non-legato lifts between them.
        ok &= icon(out, "tutorial1", {450, 670}, [](QPainter& p) {
            pad(p, QPointF(80, 260), 40);
            pad(p, QPointF(200, 220), 40);
            fingertip(p, QPointF(80, 260), 8, 0.8);
            fingertip(p, QPointF(200, 220), 8, 0.8);
            QPainterPath slide(QPointF(80, 260));
            slide.cubicTo(QPointF(120, 300), QPointF(170, 270), QPointF(200, 220));
            p.setPen(pen(2.0, kTint));
            p.setBrush(Qt::NoBrush);
            p.drawPath(slide);

            pad(p, QPointF(70, 580), 40);
            pad(p, QPointF(190, 580), 40);
            fingertip(p, QPointF(70, 580), 8, 0.8);
            fingertip(p, QPointF(190, 580), 8, 0.8);
            QPainterPath hop(QPointF(70, 570));
            hop.cubicTo(QPointF(95, 500), QPointF(165, 500), QPointF(190, 570));
            p.setPen(pen(1.6, kTint, Qt::DashLine));
            p.setBrush(Qt::NoBrush);  // a fingertip left its fill set: the hop is a line, not a dome
            p.drawPath(hop);
        });

        // Page 2, modulation: vibrato rocks the finger to and fro; detune slides it outwards.
        ok &= icon(out, "tutorial2", {450, 670}, [](QPainter& p) {
            pad(p, QPointF(130, 240), 55);
            QPainterPath wave(QPointF(85, 240));
            for (int i = 1; i <= 18; ++i) {
                const double x = 85 + i * 5.0;
                wave.lineTo(QPointF(x, 240 + 9 * std::sin(i * 1.1)));
            }
            p.setPen(pen(2.0, kTint));
            p.setBrush(Qt::NoBrush);
            p.drawPath(wave);
            fingertip(p, QPointF(130, 240), 8, 0.6);

            pad(p, QPointF(230, 500), 60);
            fingertip(p, QPointF(230, 500), 8, 0.8);
            arrow(p, QPointF(245, 500), QPointF(350, 500), kTint);
            p.setPen(pen(1.2, kFaint, Qt::DotLine));
            p.setBrush(Qt::NoBrush);  // the reach of the slide is a ring, not a filled disc
            p.drawEllipse(QPointF(230, 500), 100, 100);
        });

        // Page 3, more voices: a hand's five fingertips on a row of pads.
        ok &= icon(out, "tutorial3", {450, 670}, [](QPainter& p) {
            const QPointF pads[] = {{90, 300}, {165, 260}, {240, 245}, {315, 260}, {370, 330}};
            for (QPointF c : pads) {
                pad(p, c, 34);
                fingertip(p, c, 9, 0.8);
            }
            QPainterPath palm(QPointF(105, 370));
            palm.cubicTo(QPointF(140, 470), QPointF(310, 480), QPointF(360, 380));
            p.setPen(pen(1.4, kFaint));
            p.setBrush(Qt::NoBrush);
            p.drawPath(palm);
        });

        // Page 4, friends: three players' pad rings joined by lines, notes between them.
        ok &= icon(out, "tutorial4", {450, 670}, [](QPainter& p) {
            const QPointF players[] = {{120, 300}, {330, 300}, {225, 480}};
            p.setPen(pen(1.4, kTintFaint, Qt::DashLine));
            p.drawLine(players[0], players[1]);
            p.drawLine(players[1], players[2]);
            p.drawLine(players[2], players[0]);
            for (QPointF c : players) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawEllipse(c, 52, 52);
                pad(p, c, 50, kWhite);
                for (int i = 0; i < 6; ++i) {
                    const double a = i * M_PI / 3.0;
                    pad(p, c + QPointF(28 * std::cos(a), 28 * std::sin(a)), 9, kTint);
                }
            }
            // Eighth notes between the players.
            auto note = [&p](QPointF at) {
                p.setPen(pen(1.6, kWhite));
                p.setBrush(kWhite);
                p.drawEllipse(at, 6, 4.5);
                p.drawLine(at + QPointF(6, 0), at + QPointF(6, -24));
                p.drawLine(at + QPointF(6, -24), at + QPointF(14, -16));
            };
            note(QPointF(220, 270));
            note(QPointF(160, 410));
            note(QPointF(285, 410));
        });

        // The info screen's link table: the disclosure chevron and the row images, 24 x 24.
        ok &= icon(out, "disclosure", {12, 18}, [](QPainter& p) {
            p.setPen(pen(2.0, QColor(255, 255, 255, 160)));
            p.drawPolyline(QPolygonF({QPointF(3, 3), QPointF(9, 9), QPointF(3, 15)}));
        });
        ok &= icon(out, "08-chat", {24, 24}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(2, 3, 15, 11), 3, 3);
            p.drawRoundedRect(QRectF(8, 9, 14, 10), 3, 3);
            p.drawLine(QPointF(5, 14), QPointF(4, 18));
            p.drawLine(QPointF(19, 19), QPointF(20, 22));
        });
        ok &= icon(out, "18-envelope", {24, 24}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(2, 5, 20, 14));
            p.drawPolyline(QPolygonF({QPointF(2, 5), QPointF(12, 13), QPointF(22, 5)}));
        });
        ok &= icon(out, "208-facebook", {24, 24}, [](QPainter& p) {
            p.setPen(pen(1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(2, 2, 20, 20), 4, 4);
            p.drawLine(QPointF(15, 22), QPointF(15, 10));
            p.drawArc(QRectF(15, 6, 8, 8), 90 * 16, 90 * 16);
            p.drawLine(QPointF(12, 13), QPointF(19, 13));
        });
        ok &= icon(out, "210-twitterbird", {24, 24}, [](QPainter& p) {
            // A small bird: round body, head and beak, a wing.
            p.setPen(pen(1.6));
            p.setBrush(Qt::NoBrush);
            QPainterPath body(QPointF(3, 15));
            body.cubicTo(QPointF(6, 21), QPointF(16, 21), QPointF(18, 12));
            body.cubicTo(QPointF(19, 8), QPointF(17, 5), QPointF(14, 5));
            body.cubicTo(QPointF(11, 5), QPointF(10, 9), QPointF(11, 11));
            body.cubicTo(QPointF(8, 12), QPointF(5, 11), QPointF(3, 8));
            p.drawPath(body);
            p.drawLine(QPointF(17, 6), QPointF(22, 6));
        });
        return ok;
    });
}
