// The Qt side of the application object: start-up settings, the error display
// and the form settings that the generated form code leaves to the program.
#pragma once

#include <functional>

class Exception;
class QWidget;

// Sets the title "BLOK Packer 1.0" (message box captions, the program's name
// toward the desktop) and the icon MAINICON.
void InitializeApplication();

// An EAbort is dropped silently; any other error goes to ShowException.
void HandleException(const Exception& error);
// A modal message box captioned with the application title: the stop icon,
// the message with its full stop, one OK button.
void ShowException(const Exception& error);

// Qt does not let an exception cross its event loop, so every menu handler
// runs its body through here: an error ends the command at this point and is
// shown, and the program goes on.
void RunHandler(const std::function<void()>& body);

// Applies the settings of a form description that the generated code does not
// apply itself, read from the form's dynamic properties:
//   formPosition (point)     the window's place on the screen
//   formScreenCenter (bool)  centre the window on its screen instead
//   formFixedSize (bool)     the window keeps the size its contents ask for
//   autoSize (bool, labels)  the label takes the size of its text; with word
//                            wrap it keeps its width and grows in height
// The form's popup menus take the form's font, as its menu bar does. Where
// the form's font is a bitmap font (MS Sans Serif from Wine's fonts) and the
// form's screen scales (a device pixel ratio other than 1), the form shows a
// scalable face of about the same metrics instead, at a size where no label
// is wider than in the bitmap font; this is fitted anew, labels resized,
// whenever the form moves to another screen.
void ApplyFormSettings(QWidget& form);

// Gives a dialog of our own, a window of its own that would otherwise show
// the application's default font, the face of the form it belongs to.
void UseFormFont(QWidget& dialog, const QWidget& form);
