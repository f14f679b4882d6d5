import { startBand } from './band.js';
import { applyWebFonts } from './webfonts.js';

applyWebFonts(document);
startBand(document);
