/*
 * Rethrows the current exception inside its own try block so that the catch clauses can sort it by
 * type for ShowException.
 */
#include "raised_exception.h"

#include "exception.h"
#include "message_box.h"

#include <QCoreApplication>

void ShowRaisedException()
{
    if (!QCoreApplication::instance())
        throw;
    try {
        throw;
    } catch (const Exception& e) {
        ShowException(e);
    } catch (const std::exception& e) {
        ShowException(Exception(QString::fromUtf8(e.what())));
    } catch (...) {
        ShowException(Exception(QString()));
    }
}
