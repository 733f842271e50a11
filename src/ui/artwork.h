#pragma once
// Every picture the windows show, drawn here at the sizes the windows need.
#include <QIcon>
#include <QPixmap>

namespace korva::ui::art {

enum class Face { Normal, Pressed, Disabled };
enum class Arrow { Left, Right, Up, Down };

QPixmap arrowButton(Arrow arrow, Face face);  // 26 x 26
QPixmap zButton(bool upper, Face face);       // 35 x 35
QPixmap stopButton(Face face);                // 32 x 32
QPixmap roundSample();                        // 36 x 32
QPixmap blockSample();                        // 41 x 36
QIcon windowIcon();                           // 32 x 32, 16 colours
QPixmap windowIconImage();
QPixmap splashPicture();  // 802 x 530
QPixmap dialogPicture();  // 126 x 118

}  // namespace korva::ui::art
