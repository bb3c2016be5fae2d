// Registration functions of the platform plug-ins.
