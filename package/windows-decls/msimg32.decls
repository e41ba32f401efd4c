.lib "MSIMG32.DLL"
AlphaBlend%(hdcDest%,xoriginDest%,yoriginDest%,wDest%,hDest%,hdcSrc%,xoriginSrc%,yoriginSrc%,wSrc%,hSrc%,ftn%):"AlphaBlend"
GradientFill%(hdc%,pVertex%,nVertex%,pMesh%,nMesh%,ulMode%):"GradientFill"
TransparentBlt%(hdcDest%,xoriginDest%,yoriginDest%,wDest%,hDest%,hdcSrc%,xoriginSrc%,yoriginSrc%,wSrc%,hSrc%,crTransparent%):"TransparentBlt"
