/*
 * Defines the application object and completes error texts, judging their last byte unsigned.
 */
#include "platform/Forms.h"

TApplication Application;

std::string MessageWithFullStop(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}
