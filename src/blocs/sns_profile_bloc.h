#pragma once

#include "blocs/bloc.h"

class Box;

// Binds "snsProfileBox"; no operations of its own.
class SNSProfileBloc : public Bloc
{
    Q_OBJECT

public:
    explicit SNSProfileBloc(QObject* parent = nullptr);

    Box* snsProfileBox() const { return m_snsProfileBox; }

private:
    void _init();

    Box* m_snsProfileBox = nullptr;
};
