# Qt's windows plugin: the two dynamic OpenGL blocks also need OpenGL itself.
s/^#if QT_CONFIG(dynamicgl)[[:space:]]*$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/
