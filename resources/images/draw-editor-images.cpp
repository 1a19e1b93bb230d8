// Draws the padlayout editor's pictures into PNG files: the bar's and the pads' buttons and the wheels
// at twice the point size, the surface's background at its own size. Run by scripts/draw-images; the
// PNGs are committed beside it.
//
//   draw-editor-images <output folder>

#include "draw-images.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using images::icon;
using images::kWhite;
using images::pen;

void circle(QPainter& p, QPointF c, double r) {
    p.setPen(pen(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
}

}  // namespace

int main(int argc, char** argv) {
    return images::run(argc, argv, "draw-editor-images", [](const QString& out) {
        bool ok = true;

        // The surface: a deep blue-grey with a faint grid every 64 points.
        ok &= images::picture(out, "editor", {1024, 768}, 1.0, [](QPainter& p) {
            QLinearGradient g(0, 0, 0, 768);
            g.setColorAt(0, QColor(28, 36, 48));
            g.setColorAt(1, QColor(10, 14, 22));
            p.fillRect(QRectF(0, 0, 1024, 768), g);
            p.setPen(QPen(QColor(255, 255, 255, 14), 1));
            for (int x = 64; x < 1024; x += 64) p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, 768));
            for (int y = 64; y < 768; y += 64) p.drawLine(QPointF(0, y + 0.5), QPointF(1024, y + 0.5));
        });

        // The bar's buttons, 30 x 30 points.
        ok &= icon(out, "37-circle-x", {30, 30}, [](QPainter& p) {
            circle(p, {15, 15}, 12);
            p.drawLine(QPointF(10.5, 10.5), QPointF(19.5, 19.5));
            p.drawLine(QPointF(19.5, 10.5), QPointF(10.5, 19.5));
        });
        ok &= icon(out, "31-circle-plus", {30, 30}, [](QPainter& p) {
            circle(p, {15, 15}, 12);
            p.drawLine(QPointF(15, 9), QPointF(15, 21));
            p.drawLine(QPointF(9, 15), QPointF(21, 15));
        });
        ok &= icon(out, "19-circle-check", {30, 30}, [](QPainter& p) {
            circle(p, {15, 15}, 12);
            p.drawPolyline(QPolygonF({QPointF(9.5, 15.5), QPointF(13.5, 19.5), QPointF(21, 11)}));
        });
        ok &= icon(out, "editorSettings", {30, 30}, [](QPainter& p) {
            // Three sliders.
            p.setPen(pen(1.6));
            for (int i = 0; i < 3; ++i) {
                const double y = 8 + 7 * i;
                p.drawLine(QPointF(5, y), QPointF(25, y));
                const double knob = i == 1 ? 19 : (i == 0 ? 10 : 14);
                p.setBrush(QColor(40, 40, 40));
                p.drawEllipse(QPointF(knob, y), 2.6, 2.6);
            }
        });

        // The pads' buttons, 40 x 50 points, the symbol in a disc of 28.
        auto padButton = [&](const char* name, const std::function<void(QPainter&)>& symbol) {
            ok &= icon(out, name, {40, 50}, [&](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 110));
                p.drawEllipse(QPointF(20, 25), 14, 14);
                p.setPen(pen(1.6));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(20, 25), 14, 14);
                symbol(p);
            });
        };
        padButton("delete", [](QPainter& p) {
            p.drawLine(QPointF(15, 20), QPointF(25, 30));
            p.drawLine(QPointF(25, 20), QPointF(15, 30));
        });
        padButton("copy", [](QPainter& p) {
            p.drawRoundedRect(QRectF(13.5, 18.5, 9, 10), 1.5, 1.5);
            p.drawRoundedRect(QRectF(17.5, 21.5, 9, 10), 1.5, 1.5);
        });
        padButton("padSettings", [](QPainter& p) {
            for (int i = 0; i < 3; ++i) {
                const double y = 20 + 5 * i;
                p.drawLine(QPointF(13, y), QPointF(27, y));
            }
        });

        // The active pad's background: a soft disc filling its square.
        ok &= icon(out, "circle", {250, 250}, [](QPainter& p) {
            QRadialGradient g(QPointF(125, 125), 124);
            g.setColorAt(0.0, QColor(0, 204, 204, 0));
            g.setColorAt(0.78, QColor(0, 204, 204, 18));
            g.setColorAt(0.97, QColor(0, 204, 204, 70));
            g.setColorAt(1.0, QColor(0, 204, 204, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(QPointF(125, 125), 124, 124);
        });
        // The pitch wheel: a ring with its pointer at twelve o'clock.
        ok &= icon(out, "rad", {250, 250}, [](QPainter& p) {
            p.setPen(pen(2.0));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(125, 125), 112, 112);
            QPainterPath pointer;
            pointer.moveTo(125, 2);
            pointer.lineTo(116, 20);
            pointer.lineTo(134, 20);
            pointer.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(kWhite);
            p.drawPath(pointer);
            p.drawRoundedRect(QRectF(122, 14, 6, 18), 2, 2);
        });
        // The fine-tune wheel's rim (behind it, inside the inner circle) and its handle.
        ok &= icon(out, "finetune-rim", {200, 200}, [](QPainter& p) {
            p.setPen(QPen(QColor(255, 255, 255, 60), 6));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(10, 10, 180, 180), 30 * 16, 120 * 16);  // the grip along the top
            p.setPen(QPen(QColor(255, 255, 255, 40), 1));
            p.drawEllipse(QRectF(10, 10, 180, 180));
        });
        ok &= icon(out, "finetune", {10, 20}, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 230, 230));
            p.drawRoundedRect(QRectF(1, 1, 8, 18), 3, 3);
        });
        return ok;
    });
}
